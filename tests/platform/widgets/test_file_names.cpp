// Folders and names that Qt cannot hold as text (bytes that are not UTF-8),
// carried to a dialog or the help window and back.
#include <gtest/gtest.h>

#include <QFile>
#include <QFileInfo>
#include <filesystem>
#include <string>

#include "platform/widgets/FileNames.h"
#include "platform/widgets/HelpWindow.h"
#include "support/TempFiles.h"

namespace zelvanor::platform {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;
using testing::WriteFile;

QString Text(const std::string& bytes) {
    return QFile::decodeName(QByteArray::fromStdString(bytes));
}

TEST(CarriedFolder, FolderQtCannotNameIsCarriedAndLeadsBackToItsBytes) {
    TempDir dir;
    const std::string plain = dir.File("plain");
    const std::string latin1 = dir.File("lat\xe9");
    for (const std::string& folder : {plain, latin1}) {
        SCOPED_TRACE(folder);
        fs::create_directory(folder);
        WriteFile(folder + "/ZELVANOR.HLP", "<p>help</p>");
        CarriedFolder carried;
        const QString text = carried.Carry(folder);
        EXPECT_EQ(text == Text(folder), folder == plain) << text.toStdString();
        EXPECT_TRUE(QFileInfo(text + QStringLiteral("/ZELVANOR.HLP")).isFile());
        // The help document is found there, and ".." behind the carried
        // folder still means the folder above it.
        EXPECT_TRUE(QFileInfo(FindHelpDocument(QStringLiteral("ZELVANOR.HLP"), text)).isFile());
        fs::create_directories(dir.path() / "share" / "zelvanor");
        WriteFile(dir.path() / "share" / "zelvanor" / "OTHER.HLP", "<p>other</p>");
        EXPECT_TRUE(QFileInfo(FindHelpDocument(QStringLiteral("OTHER.HLP"), text)).isFile());

        std::string bytes;
        std::string error;
        ASSERT_TRUE(carried.ChosenPath(text + QStringLiteral("/new.bin"), "create", bytes, error));
        EXPECT_EQ(bytes, folder + "/new.bin");
    }
}

TEST(CarriedFolder, NameQtCouldNotCarryIsRefusedAsSuch) {
    TempDir dir;
    const CarriedFolder none;
    std::string bytes;
    std::string error;
    // Qt's text for a file "caf\xe9.hex": it names nothing.
    WriteFile(dir.File("caf\xe9.hex"), "x");
    EXPECT_FALSE(none.ChosenPath(Text(dir.File("caf\xe9.hex")), "open", bytes, error));
    EXPECT_EQ(error, "Cannot open file \"" + dir.File("caf\xef\xbf\xbd.hex") +
                         "\": The name cannot be used: it stands for bytes that are not UTF-8");
    // A name that really holds U+FFFD is a name like any other.
    WriteFile(dir.File("caf\xef\xbf\xbd.hex"), "x");
    EXPECT_TRUE(none.ChosenPath(Text(dir.File("caf\xe9.hex")), "open", bytes, error));
    EXPECT_EQ(bytes, dir.File("caf\xef\xbf\xbd.hex"));
}

}  // namespace
}  // namespace zelvanor::platform
