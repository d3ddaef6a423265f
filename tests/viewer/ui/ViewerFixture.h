#pragma once

#include "FileDialogs.h"
#include "Messages.h"
#include "Sandbox.h"
#include "ViewerWindow.h"

#include <gtest/gtest.h>

#include <QString>

#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace tessaro::test {

// Records every box instead of showing it. The general error report is
// recorded under the title glimpr gives it, the program's name.
class RecordingMessages : public Messages {
public:
    struct Box {
        QString title;
        QString text;
        bool error; // the general error report, with its error icon
    };
    void show(const QString& title, const QString& text) override { boxes.push_back({title, text, false}); }
    void warning(const QString& text) override { boxes.push_back({"Warning", text, false}); }
    void reportError(const QString& text) override { boxes.push_back({"glimpr", text, true}); }
    bool ask(const QString&, const QString&) override { return false; }
    std::vector<Box> boxes;
};

// Answers the open and save dialogs with canned names (nothing = cancelled),
// and keeps what each was asked.
class CannedFiles : public FileDialogs {
public:
    std::optional<QString> chooseFile(QWidget*, const FileRequest& request) override
    {
        requests.push_back(request);
        if (request.mode != FileRequest::Mode::Save) return openAnswer;
        ++saveAsked;
        return saveAnswer;
    }
    std::optional<QString> chooseFolder(QWidget*, const QString&, const QString&) override
    {
        ADD_FAILURE() << "the viewer asks for no folder";
        return std::nullopt;
    }
    std::optional<QString> openAnswer;
    std::optional<QString> saveAnswer;
    int saveAsked = 0;
    std::vector<FileRequest> requests;
};

struct Rgb {
    int r = 0, g = 0, b = 0;
};

// Distinct solid colour of each tile, so that a pixel tells which tile it
// came from.
Rgb TileColour(int row, int col);
// The blank picture beside the program, and one in the project folder.
constexpr Rgb kProgramBlank{128, 128, 128};
constexpr Rgb kProjectBlank{250, 200, 40};

// A real viewer window over a project of solid-colour tiles in a sandbox.
class ViewerTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Writes the tiles of a cols x rows grid (all but `missing`, given as
    // (row, col)) and the project file naming them.
    void makeProject(int cols, int rows, const std::set<std::pair<int, int>>& missing = {});
    // The project file alone, of a cols x rows grid.
    void writeProjectFile(int cols, int rows);
    void writeTile(int row, int col, Rgb colour);
    std::string tilePath(int row, int col) const;

    // Creates, shows and activates the window, then gives the image control
    // the size the test wants (activation had set it to the panel's).
    void openWindow(int imageWidth = 680, int imageHeight = 406);
    void openProject();

    void releaseKey(int key, int times = 1);
    void drag(int fromX, int fromY, int toX, int toY);

    // The colour the view must show at the pixel of mosaic cell (row, col).
    Rgb expectedColour(long long row, long long col) const;
    // Checks every pixel of the view bitmap against the grid drawn from the
    // given first column/row and offsets, its cells `pitch` apart.
    void expectViewShows(int firstCol, int firstRow, int offsetX, int offsetY, int pitch = 256) const;

    std::size_t lookups() const { return window->painter().cache().lookups(); }
    std::size_t decodes() const { return window->painter().cache().decodes(); }

    Sandbox sandbox;
    std::string programFolder;
    std::string picFolder;
    std::string projectFile;
    int gridCols = 0;
    int gridRows = 0;
    std::set<std::pair<int, int>> missingTiles;
    Rgb blank = kProgramBlank;
    RecordingMessages messages;
    CannedFiles files;
    std::unique_ptr<ViewerWindow> window;
};

// Colours match within the loss of a quality-100 JPEG.
::testing::AssertionResult SameColour(const QColor& actual, Rgb expected);

} // namespace tessaro::test
