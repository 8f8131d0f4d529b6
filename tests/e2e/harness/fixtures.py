"""Fixture folders of real WAV files, written by the project's own tone writer."""

import os
import subprocess

from . import config


def make_wav(path, hz, rate=44100, channels=1, seconds=0.5, encoding="pcm16"):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    subprocess.run([config.make_wav, path, str(hz), str(rate), str(channels), str(seconds), encoding],
                   check=True, timeout=30)
    return path


def make_folder(path):
    os.makedirs(path, exist_ok=True)
    return path


def read(path):
    with open(path, "rb") as f:
        return f.read()
