// The real file dialogs behind the FileDialogs face: each request reaches
// the platform's dialog as asked, and a cancel answers nothing.
#include "FileDialogs.h"

// Local
#include "ModalResponder.h"
#include "Sandbox.h"

// Qt
#include <QDir>
#include <QFileDialog>

#include <gtest/gtest.h>

#include <filesystem>
#include <ostream>
#include <string>

namespace tessaro::test {
namespace {

// One parameter row holds the request passed to chooseFile, along with the accept mode, file mode
// and overwrite confirmation the dialog must show for it.
struct DialogCase {
    const char* name;
    FileRequest request;
    QFileDialog::AcceptMode acceptMode;
    QFileDialog::FileMode fileMode;
    bool confirmsOverwrite;
};

// gtest finds this through argument-dependent lookup and prints a case by its name instead of
// dumping the struct's raw bytes in failure messages.
void PrintTo(const DialogCase& dialog, std::ostream* out)
{
    *out << dialog.name;
}

class QtFileDialogsTest : public ::testing::TestWithParam<DialogCase> {};

TEST_P(QtFileDialogsTest, DialogShowsTheRequestAndCancelAnswersNothing)
{
    const DialogCase& expected = GetParam();
    QtFileDialogs dialogs;
    QString title, suffix;
    QStringList filters;
    QFileDialog::AcceptMode acceptMode{};
    QFileDialog::FileMode fileMode{};
    // Both flags start opposite to some case's expectation: Save expects confirms false, and every
    // case expects descriptionOnly true. A handler that never ran therefore cannot pass by chance.
    bool confirms = true;
    bool descriptionOnly = false;
    // The handler copies what the dialog shows and then rejects it. chooseFile then returns as if
    // the user had cancelled.
    auto answered = ModalResponder::when<QFileDialog>([&](QFileDialog* dialog) {
        title = dialog->windowTitle();
        filters = dialog->nameFilters();
        suffix = dialog->defaultSuffix();
        acceptMode = dialog->acceptMode();
        fileMode = dialog->fileMode();
        // Confirmation is on when the DontConfirmOverwrite option is off, hence the negation.
        confirms = !dialog->testOption(QFileDialog::DontConfirmOverwrite);
        descriptionOnly = dialog->testOption(QFileDialog::HideNameFilterDetails);
        dialog->reject();
    });

    const auto chosen = dialogs.chooseFile(nullptr, expected.request);

    // This fails when no file dialog appeared, because every value recorded below would then still
    // be its starting one.
    EXPECT_TRUE(*answered);
    EXPECT_FALSE(chosen.has_value());
    // An empty title leaves the platform's own ("Open", "Save As").
    if (!expected.request.title.isEmpty()) {
        EXPECT_EQ(title, expected.request.title);
    }
    // The request's filter must be the dialog's one and only name filter.
    EXPECT_EQ(filters, QStringList{expected.request.filter});
    EXPECT_EQ(suffix, expected.request.defaultSuffix);
    EXPECT_EQ(acceptMode, expected.acceptMode);
    EXPECT_EQ(fileMode, expected.fileMode);
    EXPECT_EQ(confirms, expected.confirmsOverwrite);
    // Every case expects HideNameFilterDetails, so the filter list shows descriptions without
    // their patterns.
    EXPECT_TRUE(descriptionOnly);
}

// The cases cover a titled OpenAny without a suffix, an untitled OpenExisting with a suffix, and a
// Save that must not confirm overwriting. Each test's name ends with its case name, for example
// Requests/QtFileDialogsTest.DialogShowsTheRequestAndCancelAnswersNothing/Save.
INSTANTIATE_TEST_SUITE_P(Requests, QtFileDialogsTest,
                         ::testing::Values(DialogCase{"OpenAny",
                                                      {FileRequest::Mode::OpenAny, QStringLiteral("Open"),
                                                       QStringLiteral("Satellite Image file (*.tqp)"), QString()},
                                                      QFileDialog::AcceptOpen,
                                                      QFileDialog::AnyFile,
                                                      true},
                                           DialogCase{"OpenExisting",
                                                      {FileRequest::Mode::OpenExisting, QString(),
                                                       QStringLiteral("Satellite Project File (*.tqp)"),
                                                       QStringLiteral("tqp")},
                                                      QFileDialog::AcceptOpen,
                                                      QFileDialog::ExistingFile,
                                                      true},
                                           DialogCase{"Save",
                                                      {FileRequest::Mode::Save, QString(),
                                                       QStringLiteral("bmp (*.bmp)"), QStringLiteral("bmp")},
                                                      QFileDialog::AcceptSave,
                                                      QFileDialog::AnyFile,
                                                      false}),
                         [](const ::testing::TestParamInfo<DialogCase>& test) { return std::string(test.param.name); });

TEST(QtFileDialogs, AcceptedDialogAnswersTheChosenPath)
{
    Sandbox box;
    const QString target = QString::fromStdString(box.file("view.bmp"));
    QtFileDialogs dialogs;
    auto answered = ModalResponder::when<QFileDialog>([&](QFileDialog* dialog) {
        // The dialog selects the sandbox path first, so accepting answers with exactly that path.
        dialog->selectFile(target);
        // accept() is a protected slot: the Save button calls it the same way.
        QMetaObject::invokeMethod(dialog, "accept", Qt::DirectConnection);
    });
    // This is the same request as the parameterised Save case, but accepted this time.
    const auto chosen = dialogs.chooseFile(
        nullptr, {FileRequest::Mode::Save, QString(), QStringLiteral("bmp (*.bmp)"), QStringLiteral("bmp")});
    EXPECT_TRUE(*answered);
    ASSERT_TRUE(chosen.has_value());
    EXPECT_EQ(*chosen, target);
}

TEST(QtFileDialogs, FolderChooserOpensAtItsStartFolderAndNeverAtTheWorkingFolder)
{
    Sandbox box;
    const QString start = QString::fromStdString(box.path());
    QtFileDialogs dialogs;
    // Three requests are tried: the sandbox folder, an empty folder, and a folder under the
    // sandbox that does not exist. Only the first opens where asked, and the other two open at
    // home.
    for (const QString& asked : {start, QString(), start + QStringLiteral("/missing")}) {
        QString opened;
        auto answered = ModalResponder::when<QFileDialog>([&](QFileDialog* dialog) {
            opened = dialog->directory().absolutePath();
            dialog->reject();
        });
        EXPECT_FALSE(dialogs.chooseFolder(nullptr, QStringLiteral("Select Path to Save"), asked).has_value());
        EXPECT_TRUE(*answered);
        // The streamed folder tells which of the three requests failed.
        EXPECT_EQ(opened, asked == start ? start : QDir::homePath()) << asked.toStdString();
    }
}

struct ParentCase {
    const char* path;
    const char* parent;
};

TEST(ParentFolderOf, IsTheFolderThatHoldsThePath)
{
    // A trailing slash gives the same parent as none, a top-level folder's parent is the root, and
    // both an empty path and a bare name without a slash give an empty parent.
    for (const ParentCase& c : {ParentCase{"/home/u/duzivuvav", "/home/u"}, ParentCase{"/home/u/duzivuvav/", "/home/u"},
                                ParentCase{"/data", "/"}, ParentCase{"", ""}, ParentCase{"maps", ""}})
        EXPECT_EQ(ParentFolderOf(QString::fromUtf8(c.path)), QString::fromUtf8(c.parent)) << c.path;
}

} // namespace
} // namespace tessaro::test

namespace tessaro::test {
namespace {

// what names the case. exists says whether the folder is created before the dialog opens.
// opensHome says the dialog must open at home instead of the requested folder.
struct FolderCase {
    const char* what;
    const char* folder; // relative to a sandbox; nullptr: none asked for
    bool exists;
    bool opensHome;
};

void PrintTo(const FolderCase& folder, std::ostream* out)
{
    *out << folder.what;
}

class QtFileDialogsFolderTest : public ::testing::TestWithParam<FolderCase> {};

TEST_P(QtFileDialogsFolderTest, OpensInTheRequestedFolder)
{
    const FolderCase& folderCase = GetParam();
    Sandbox box;
    FileRequest request{FileRequest::Mode::OpenExisting, QString(), QStringLiteral("Satellite Project File (*.tqp)"),
                        QStringLiteral("tqp")};
    // The path is built under the sandbox only when the case asks for a folder, and it is created
    // on disk only when the case says it exists.
    if (folderCase.folder) {
        const std::string folder = box.file(folderCase.folder);
        if (folderCase.exists) std::filesystem::create_directories(folder);
        request.folder = QString::fromStdString(folder);
    }
    QString shown;
    auto answered = ModalResponder::when<QFileDialog>([&](QFileDialog* dialog) {
        shown = dialog->directory().absolutePath();
        dialog->reject();
    });
    QtFileDialogs dialogs;
    // The answer is ignored here; only the folder the dialog opened in is checked.
    dialogs.chooseFile(nullptr, request);
    ASSERT_TRUE(*answered);
    const QString expected = folderCase.opensHome ? QDir::homePath() : request.folder;
    // Both sides are canonicalised, so links or ".." in the sandbox path cannot make the same
    // folder compare unequal.
    EXPECT_EQ(QDir(shown).canonicalPath(), QDir(expected).canonicalPath()) << shown.toStdString();
}

// Both cases use the same relative name and differ only in whether it is created. Falling back to
// home therefore depends on the folder not existing.
INSTANTIATE_TEST_SUITE_P(Folders, QtFileDialogsFolderTest,
                         ::testing::Values(FolderCase{"an existing folder", "duzivuvav", true, false},
                                           FolderCase{"a folder not made yet: home", "duzivuvav", false, true}));

} // namespace
} // namespace tessaro::test
