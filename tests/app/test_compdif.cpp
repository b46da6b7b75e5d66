// The differences window's list as the compare hooks fill it.
#include <gtest/gtest.h>

#include <QPlainTextEdit>
#include <QTextBlock>

#include "app/CompDifUnit.h"

namespace zelvanor {
namespace {

// The buffer byte is the low byte of the address, so Line(0x1234) gives "Byte $1234 Buffer: $34
// Device: $FF".
std::string Line(int address) {
    char text[48];
    std::snprintf(text, sizeof text, "Byte $%04X Buffer: $%02X Device: $FF", address,
                  address & 0xFF);
    return text;
}

TEST(CompDifForm, StartsEmptyAndAClearEmptiesAnEarlierList) {
    TCompDifForm form;
    EXPECT_TRUE(form.Memo->toPlainText().isEmpty());
    form.AddDifference(Line(1));
    form.AddDifference(Line(2));
    // The lines are joined by a newline with none after the last.
    EXPECT_EQ(form.Memo->toPlainText().toStdString(), Line(1) + "\n" + Line(2));
    form.ClearDifferences();  // a compare without differences
    EXPECT_TRUE(form.Memo->toPlainText().isEmpty());
    EXPECT_FALSE(form.Memo->isReadOnly());
}

TEST(CompDifForm, HoldsOneLinePerByteOfTheWholeCodeMemory) {
    TCompDifForm form;
    form.ClearDifferences();
    // Covers addresses $0000 to $2FFF. The block count must match exactly: a trailing newline
    // would add one block, and a line limit in the memo would drop some.
    for (int address = 0; address < 12288; ++address)
        form.AddDifference(Line(address));
    const QTextDocument* document = form.Memo->document();
    ASSERT_EQ(document->blockCount(), 12288);
    EXPECT_EQ(document->findBlockByNumber(0).text().toStdString(), Line(0));
    EXPECT_EQ(document->findBlockByNumber(12287).text().toStdString(), Line(12287));
}

}  // namespace
}  // namespace zelvanor
