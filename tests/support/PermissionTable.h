#pragma once

// One table for every test of what an ordinary user may change: whose the file is, whether
// its group is the user's, its mode, and whether the user may write it. A folder open to
// everybody would let the user unlink or rename over any of these; the program must act only
// on those the user could write.
namespace sonabel::testsupport {

// Adds the columns `ownFile` and `ourGroup` (bool), `modeColumn` (int) and `mayWriteColumn`
// (bool), and a row for each case, to the current `_data()` table.
void AddOrdinaryUserWriteRows(const char* modeColumn, const char* mayWriteColumn);

} // namespace sonabel::testsupport
