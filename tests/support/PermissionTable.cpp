/*
 * Fills the current Qt data-driven test table with seven cases of ownership and mode, each with
 * whether an ordinary user may write the file.
 */
#include "tests/support/PermissionTable.h"

#include <QTest>

namespace sonabel::testsupport {

void AddOrdinaryUserWriteRows(const char* modeColumn, const char* mayWriteColumn)
{
    QTest::addColumn<bool>("ownFile");
    QTest::addColumn<bool>("ourGroup");
    QTest::addColumn<int>(modeColumn);
    QTest::addColumn<bool>(mayWriteColumn);

    QTest::newRow("own file (0644)") << true << true << 0644 << true;
    QTest::newRow("own read-only file (0444)") << true << true << 0444 << false;
    // For the owner, only the owner bits count. 0466 gives the owner read only, so the group and
    // others' write bits do not help.
    QTest::newRow("own file only group and others may write (0466)")
        << true << true << 0466 << false;
    QTest::newRow("another user's file (0644)") << false << false << 0644 << false;
    // This row differs from the next only in ourGroup. 0664 lets the group write, so the answer
    // depends on the file's group.
    QTest::newRow("another user's file, our group may write (0664)")
        << false << true << 0664 << true;
    QTest::newRow("another user's file, another group may write (0664)")
        << false << false << 0664 << false;
    QTest::newRow("another user's file anyone may write (0666)") << false << false << 0666 << true;
}

} // namespace sonabel::testsupport
