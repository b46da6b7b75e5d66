// The main window's Buffer menu (BufferCommands): the fills, the loads and
// Write to Disk through the file dialogs, what a load records in the
// settings, and what it reports when the file or the settings fail.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <QAbstractItemView>
#include <QApplication>
#include <QCompleter>
#include <QDialog>
#include <QElapsedTimer>
#include <QFile>
#include <QFileDialog>
#include <QLineEdit>
#include <QTest>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "MainFormTest.h"
#include "app/EditUnit.h"
#include "app/MainUnit.h"
#include "platform/IniFile.h"
#include "support/TempFiles.h"
#include "terminal/DebugUnit.h"

namespace zelvanor {
namespace {

namespace fs = std::filesystem;
using testing::kFastIni;
using testing::kOneByteHex;
using testing::MainFormTest;
using testing::OnNextModal;
using testing::ReadFile;
using testing::WriteFile;

TEST_F(MainFormTest, FillsMarkTheWholeBufferAndReloadAnOpenEditor) {
    Start();
    MainForm->Edit1Click();
    MainForm->Engine.Extent.WholeBuffer.store(false);
    MainForm->ClearwithFF1Click();
    EXPECT_TRUE(MainForm->Engine.Extent.WholeBuffer.load());
    EXPECT_EQ(MainForm->Buffer[8191], 0xFF);
    EXPECT_EQ(MainForm->Buffer[8192], 0x00) << "only the working size";
    EXPECT_TRUE(EditForm->isVisible());
    MainForm->Clearto001Click();
    EXPECT_EQ(MainForm->Buffer[0], 0x00);
    EditForm->hide();
}

TEST_F(MainFormTest, LoadFromTheDialogRecordsTheFileAndCancelRecordsNothing) {
    Start();
    const fs::path file = dir_ / "prog.hex";
    WriteFile(file, kOneByteHex);
    const std::string iniBefore = ReadFile(ini_);

    OnNextModal([](QWidget* dialog) { qobject_cast<QDialog*>(dialog)->reject(); });
    MainForm->AsaIntelHexFile1Click();
    EXPECT_EQ(ReadFile(ini_), iniBefore);
    EXPECT_TRUE(MainForm->Settings.LastFilename.empty());

    OnNextModal([&file](QWidget* dialog) {
        auto* files = qobject_cast<QFileDialog*>(dialog);
        ASSERT_NE(files, nullptr);
        EXPECT_EQ(files->directory().absolutePath().toStdString(),
                  QCoreApplication::applicationDirPath().toStdString());
        // Typed into the name field, as a user does.
        auto* name = files->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        ASSERT_NE(name, nullptr);
        EXPECT_EQ(name->text(), QStringLiteral("Default.Hex"));
        name->setText(QString::fromStdString(file.string()));
        static_cast<QDialog*>(files)->accept();
    });
    MainForm->Engine.Extent.WholeBuffer.store(true);
    MainForm->AsaIntelHexFile1Click();
    EXPECT_EQ(MainForm->Buffer[0], 0x55);
    EXPECT_EQ(MainForm->Settings.LastFilename, file.string());
    EXPECT_EQ(MainForm->Settings.LastFiletyp, "H");
    EXPECT_FALSE(MainForm->Engine.Extent.WholeBuffer.load());
    EXPECT_NE(ReadFile(ini_).find("LastFilename=" + file.string() + "\r\n"), std::string::npos);
    EXPECT_TRUE(boxes.empty()) << (boxes.empty() ? "" : boxes[0].text);
}

// Names are the system's bytes: a folder whose name is not UTF-8 has no text
// that Qt could show and take back, yet the dialogs start in it, load and save
// there, and the recorded name comes back from the settings file as it was.
// A name that Qt itself could not carry is refused as such, not as missing.
TEST_F(MainFormTest, DialogsOpenAndSaveInAFolderWhoseNameIsNotUtf8) {
    const fs::path folder = dir_ / "lat\xe9";
    fs::create_directory(folder);
    const std::string first = (folder / "a.hex").string();
    WriteFile(first, kOneByteHex);
    WriteFile(folder / "b.hex", ":0100010066AA\n");
    std::string ini = kFastIni;
    ini.replace(ini.find("LastFilename=") + 13, 0, first);
    WriteFile(ini_, ini);
    Start();
    ASSERT_EQ(MainForm->Settings.LastFilename, first);

    auto typeName = [](const QString& name) {
        OnNextModal([name](QWidget* dialog) {
            auto* files = qobject_cast<QFileDialog*>(dialog);
            ASSERT_NE(files, nullptr);
            // The dialog shows the folder itself: its files are listed.
            EXPECT_TRUE(files->directory().exists(QStringLiteral("b.hex")))
                << files->directory().absolutePath().toStdString();
            files->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))->setText(name);
            static_cast<QDialog*>(files)->accept();
        });
    };
    typeName(QStringLiteral("b.hex"));
    MainForm->AsaIntelHexFile1Click();
    EXPECT_EQ(MainForm->Buffer[1], 0x66);
    const std::string second = (folder / "b.hex").string();
    EXPECT_EQ(MainForm->Settings.LastFilename, second);
    EXPECT_NE(ReadFile(ini_).find("LastFilename=" + second + "\r\n"), std::string::npos);
    EXPECT_EQ(platform::IniFile(ini_.string()).ReadString("General", "LastFilename", ""), second);

    typeName(QStringLiteral("out.bin"));
    MainForm->WritetoDisk1Click();
    EXPECT_EQ(fs::file_size(folder / "out.bin"), 8192u);
    EXPECT_TRUE(boxes.empty()) << (boxes.empty() ? "" : boxes[0].text);

    // The text Qt makes of the folder's name leads nowhere.
    const QString lossy = QFile::decodeName(QByteArray::fromStdString((folder / "a.hex").string()));
    typeName(lossy);
    MainForm->AsaIntelHexFile1Click();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_NE(boxes[0].text.find("The name cannot be used"), std::string::npos) << boxes[0].text;
    EXPECT_EQ(boxes[0].text.find("No such file"), std::string::npos) << boxes[0].text;
    EXPECT_EQ(MainForm->Settings.LastFilename, second) << "nothing recorded";

    // Nor can the settings keep a name with a line break on its one line.
    boxes.clear();
    WriteFile(folder / "two\nlines.hex", kOneByteHex);
    typeName(QStringLiteral("two\nlines.hex"));
    MainForm->AsaIntelHexFile1Click();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_NE(boxes[0].text.find("The name cannot be used"), std::string::npos) << boxes[0].text;
    EXPECT_EQ(MainForm->Settings.LastFilename, second) << "nothing recorded";
}

// A binary image named .hex, a gigabyte on one line (sparse: a record, zeros,
// a line end and a record), loaded from the Buffer menu: both records land
// and the window's process grows by no more than a few megabytes. (Each
// test runs in a process of its own under ctest, so the peak is this load's.)
TEST_F(MainFormTest, GigabyteHexFileFromTheBufferMenuLoadsInBoundedMemory) {
    Start();
    const fs::path image = dir_ / "image.hex";
    const std::string last = "\n:021F00005AA5E0\n";
    WriteFile(image, ":020020001122AB");
    ASSERT_EQ(::truncate(image.c_str(), (off_t{1} << 30) - static_cast<off_t>(last.size())), 0);
    std::ofstream(image, std::ios::binary | std::ios::app) << last;
    rusage before{};
    ASSERT_EQ(::getrusage(RUSAGE_SELF, &before), 0);
    OnNextModal([&image](QWidget* dialog) {
        dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))
            ->setText(QString::fromStdString(image.string()));
        qobject_cast<QDialog*>(dialog)->accept();
    });
    MainForm->AsaIntelHexFile1Click();
    rusage after{};
    ASSERT_EQ(::getrusage(RUSAGE_SELF, &after), 0);
    EXPECT_EQ(MainForm->Buffer[0x21], 0x22);
    EXPECT_EQ(MainForm->Buffer[0x1F01], 0xA5);
    EXPECT_EQ(MainForm->Engine.Extent.LastLoadedIndex.load(), 0x1F01);
    EXPECT_EQ(MainForm->Settings.LastFilename, image.string());
    EXPECT_TRUE(boxes.empty()) << (boxes.empty() ? "" : boxes[0].text);
    EXPECT_LT(after.ru_maxrss, before.ru_maxrss + 24 * 1024)
        << "peak " << after.ru_maxrss << " KiB, before the load " << before.ru_maxrss << " KiB";
}

TEST_F(MainFormTest, FailedLoadFromTheDialogIsRecordedAndReported) {
    Start();
    const fs::path missing = dir_ / "gone.hex";
    OnNextModal([&missing](QWidget* dialog) {
        auto* files = qobject_cast<QFileDialog*>(dialog);
        ASSERT_NE(files, nullptr);
        auto* name = files->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        ASSERT_NE(name, nullptr);
        name->setText(QString::fromStdString(missing.string()));
        static_cast<QDialog*>(files)->accept();
    });
    MainForm->Engine.Extent.WholeBuffer.store(true);
    MainForm->AsaIntelHexFile1Click();
    // As after any load: recorded for Redo, the extent is the file's ...
    EXPECT_EQ(MainForm->Settings.LastFilename, missing.string());
    EXPECT_FALSE(MainForm->Engine.Extent.WholeBuffer.load());
    EXPECT_NE(ReadFile(ini_).find("LastFilename=" + missing.string() + "\r\n"), std::string::npos);
    // ... and the user is told that the file was not read.
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_NE(boxes[0].text.find(missing.string()), std::string::npos) << boxes[0].text;
}

TEST_F(MainFormTest, LoadWhoseRecordingFailsReportsBothErrorsTheLoadsFirst) {
    Start();
    // The settings file has become something that cannot be replaced.
    fs::remove(ini_);
    fs::create_directory(ini_);
    const fs::path missing = dir_ / "gone.hex";
    OnNextModal([&missing](QWidget* dialog) {
        auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        ASSERT_NE(name, nullptr);
        name->setText(QString::fromStdString(missing.string()));
        qobject_cast<QDialog*>(dialog)->accept();
    });
    MainForm->AsaIntelHexFile1Click();
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[0].text.find("Cannot open file \"" + missing.string() + "\""), 0u)
        << boxes[0].text;
    EXPECT_EQ(boxes[1].text.find("Cannot create file \"" + ini_.string() + "\""), 0u)
        << boxes[1].text;
}

// The visible popups among the top-level windows.
std::vector<std::string> VisiblePopups() {
    std::vector<std::string> popups;
    for (QWidget* window : QApplication::topLevelWidgets()) {
        if (window->isVisible() && window->windowType() == Qt::Popup) {
            popups.emplace_back(window->metaObject()->className());
        }
    }
    return popups;
}

TEST_F(MainFormTest, NoCompletionListOutlivesItsFileDialog) {
    Start();
    // Each dialog lists only the files its filter lets through.
    WriteFile(dir_ / "prog1.hex", kOneByteHex);
    WriteFile(dir_ / "prog2.Bin", "\x55");
    WriteFile(dir_ / "empty.bas", "");
    struct Case {
        const char* command;
        QFileDialog* dialog;
        std::function<void()> run;
        fs::path typed;
    };
    const Case cases[] = {
        {"Load as Intel-Hex", MainForm->OpenDialog1, [] { MainForm->AsaIntelHexFile1Click(); },
         dir_ / "prog1.hex"},
        {"Load as Binary", MainForm->OpenDialog1, [] { MainForm->AsaBinaryFile1Click(); },
         dir_ / "prog2.Bin"},
        {"Write to Disk", MainForm->SaveDialog1, [] { MainForm->WritetoDisk1Click(); },
         dir_ / "prog2.Bin"},
        {"Open BASIC file", DebugForm->OpenDialog1, [] { DebugForm->OpenBASICfile1Click(); },
         dir_ / "empty.bas"},
    };
    // Each dialog twice: the second time it is the same dialog again.
    for (int round = 0; round < 2; ++round) {
        for (const Case& c : cases) {
            SCOPED_TRACE(c.command);
            bool listShown = false;
            OnNextModal([&](QWidget* modal) {
                ASSERT_EQ(modal, c.dialog);
                auto* name = c.dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
                ASSERT_NE(name, nullptr);
                c.dialog->activateWindow();
                name->setFocus(Qt::OtherFocusReason);
                QCoreApplication::processEvents();
                ASSERT_EQ(QApplication::focusWidget(), name);
                // Typed as a user types: each key to the open completion list,
                // else to the focused field.
                QWidget* const wherever = nullptr;
                QTest::keyClick(wherever, Qt::Key_A, Qt::ControlModifier);
                QTest::keyClicks(wherever, QString::fromStdString(c.typed.string()));
                // The list shows once the folder has been read.
                QElapsedTimer clock;
                clock.start();
                while (!name->completer()->popup()->isVisible() && clock.elapsed() < 3000) {
                    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
                }
                listShown = name->completer()->popup()->isVisible();
                QTest::keyClick(wherever, Qt::Key_Return);
            });
            c.run();
            EXPECT_TRUE(listShown) << "the typed path is in the list";
            EXPECT_FALSE(c.dialog->isVisible());
            EXPECT_EQ(VisiblePopups(), std::vector<std::string>{});
            // Nor does the list come back when the folder's reading ends late.
            QElapsedTimer clock;
            clock.start();
            while (clock.elapsed() < 50) {
                QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            }
            EXPECT_EQ(VisiblePopups(), std::vector<std::string>{});
            EXPECT_EQ(QApplication::activePopupWidget(), nullptr) << "the next click is not lost";
        }
    }
    EXPECT_EQ(MainForm->Settings.LastFilename, (dir_ / "prog2.Bin").string());
}

}  // namespace
}  // namespace zelvanor
