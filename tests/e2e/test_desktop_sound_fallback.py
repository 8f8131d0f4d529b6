"""The program's sound on a desktop whose PipeWire serves no sound, beside a PulseAudio server.

Such a desktop keeps PipeWire for video (screen sharing, cameras) and plays its sound through
PulseAudio. The program asks SDL for PipeWire's driver first, and PipeWire takes the stream and
never plays it: nothing there links an audio stream to anything. The program must find that
out and play through PulseAudio, for the first click and for every one after it.

The desktop is built from two daemons that the program finds through XDG_RUNTIME_DIR alone, as
a desktop session's: at `pipewire-0` a bare PipeWire with no sink and no session manager
(harness.videopipewire), and at `pulse/native` the pipewire-pulse of a whole working stack
whose own PipeWire socket is elsewhere (harness.soundserver, pulse_only=True). Debian 12 has
no PulseAudio server of its own to put there; the program cannot tell one from the other, as
it sees only the PulseAudio protocol. What reaches the working stack's null sink is recorded
(harness.sinkrecorder), and what the program made on the video-only PipeWire is read from
pw-mon.
"""

import sys

from harness.videopipewire import VideoOnlyPipeWire
from test_desktop_sound import HEARD_WITHIN, DesktopSoundCase

# Finding out that PipeWire plays nothing takes the program longer than a click on a working
# server takes: the bound is one a loaded machine meets, and the delay is printed.
FIRST_HEARD_WITHIN = 10.0


class PipeWireWithoutSoundTest(DesktopSoundCase):
    server_options = {"pulse_only": True}

    def setUp(self):
        super().setUp()
        self.video = VideoOnlyPipeWire(self.desktop)
        # Cleanups run last first: it ends after the program, before the desktop.
        self.addCleanup(self.video.close)

    def test_beside_a_pipewire_that_serves_no_sound_the_clicks_are_heard_through_pulseaudio(self):
        self.video.start()
        self.server.start()
        sink = self.server.recorder("sonabel_a")
        window = self.start_program_with_desktop_sound()
        pid = self.program.process.pid

        clicked = self.click(window, "a 440.wav")
        try:
            self.assert_heard_once("first click", sink, clicked, 440, within=FIRST_HEARD_WITHIN)
        except AssertionError as e:
            raise AssertionError(f"{e}\non the video-only PipeWire: {self.made_there(pid)}") from None
        window.wait_for_selected_wavs(["a 440.wav"])

        # SDL's PipeWire driver is asked first; the program finds no output there and leaves
        # within milliseconds, often before pw-mon has bound the client it made, so whether it
        # was seen is printed, not asserted. That the click is heard at all is the proof: a
        # program that opened its stream on this PipeWire waited for ever and played nothing.
        streams = self.video.audio_streams_of(pid)
        sys.stderr.write(f"on the video-only PipeWire: {self.made_there(pid)}\n")
        # Had it died, its socket would have gone, and the program would have had no choice.
        self.assertTrue(self.video.running(), "the video-only PipeWire still runs")

        # Once found out, PipeWire is not asked again for the rest of the run.
        before = len(streams)
        clicked = self.click(window, "b 550.wav")
        self.assert_heard_once("second click", sink, clicked, 550, within=HEARD_WITHIN)
        window.wait_for_selected_wavs(["b 550.wav"])
        # pw-mon reports a stream within milliseconds of its making; the click's sound has come
        # and been followed by quiet since.
        self.assertEqual(len(self.video.audio_streams_of(pid)), before,
                         "no new stream on the PipeWire that plays nothing after the fallback")

    def made_there(self, pid):
        streams = self.video.audio_streams_of(pid)
        return (f"{len(self.video.clients_of(pid))} clients and {len(streams)} playback streams"
                f" of the program ({', '.join(s.get('node.name', '?') for s in streams)})")
