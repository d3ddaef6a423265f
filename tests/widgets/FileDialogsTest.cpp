// The real file dialogs behind the FileDialogs face: each request reaches
// the platform's dialog as asked, and a cancel answers nothing.
#include "FileDialogs.h"

// Local
#include "ModalResponder.h"
#include "Sandbox.h"

// Qt
#include <QFileDialog>

#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace tessaro::test {
namespace {

struct DialogCase {
    const char* name;
    FileRequest request;
    QFileDialog::AcceptMode acceptMode;
    QFileDialog::FileMode fileMode;
    bool confirmsOverwrite;
};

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
    bool confirms = true;
    auto answered = ModalResponder::when<QFileDialog>([&](QFileDialog* dialog) {
        title = dialog->windowTitle();
        filters = dialog->nameFilters();
        suffix = dialog->defaultSuffix();
        acceptMode = dialog->acceptMode();
        fileMode = dialog->fileMode();
        confirms = !dialog->testOption(QFileDialog::DontConfirmOverwrite);
        dialog->reject();
    });

    const auto chosen = dialogs.chooseFile(nullptr, expected.request);

    EXPECT_TRUE(*answered);
    EXPECT_FALSE(chosen.has_value());
    // An empty title leaves the platform's own ("Open", "Save As").
    if (!expected.request.title.isEmpty()) {
        EXPECT_EQ(title, expected.request.title);
    }
    EXPECT_EQ(filters, QStringList{expected.request.filter});
    EXPECT_EQ(suffix, expected.request.defaultSuffix);
    EXPECT_EQ(acceptMode, expected.acceptMode);
    EXPECT_EQ(fileMode, expected.fileMode);
    EXPECT_EQ(confirms, expected.confirmsOverwrite);
}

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
        dialog->selectFile(target);
        // accept() is a protected slot: the Save button calls it the same way.
        QMetaObject::invokeMethod(dialog, "accept", Qt::DirectConnection);
    });
    const auto chosen = dialogs.chooseFile(
        nullptr, {FileRequest::Mode::Save, QString(), QStringLiteral("bmp (*.bmp)"), QStringLiteral("bmp")});
    EXPECT_TRUE(*answered);
    ASSERT_TRUE(chosen.has_value());
    EXPECT_EQ(*chosen, target);
}

} // namespace
} // namespace tessaro::test
