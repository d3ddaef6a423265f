// glimpr's real window zooming over a project of N x N tiles (--side N,
// default 100): the time from a zoom click to the finished painting of a
// 1900 x 1000 view at each scale, the first time (cold: the scale's tiles not
// yet decoded) and again (warm), beside the bare floor of decoding the same
// cells at the same scale alone; below 12.5 %, the time until the overview
// is built and painted the first time, beside the floor of decoding every
// tile of the project at 1/8 on every core (what an overview of the whole
// project costs at least), and the same with the overview read back from the
// cache by a second window; and the window's resident memory after each
// step, its peak at the end, and the longest the window was held up in each
// step (the click's handling or one turn of its event loop). The user's
// cache folder is pointed into the bench's own folder.
//
// Run under a real X server: xvfb-run -a build/bench/viewer_zoom_bench --side 300
// (QT_QPA_PLATFORM is left as the environment sets it). The tile files are
// 64 different pictures linked under every name, so a large project takes
// little disk; the viewer decodes each name on its own all the same.

#include "FileDialogs.h"
#include "ImageControl.h"
#include "JpegDecoder.h"
#include "JpegTestFiles.h"
#include "Messages.h"
#include "ProjectPaths.h"
#include "ViewerWindow.h"
#include "Zoom.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <stdlib.h>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kViewWidth = 1900;
constexpr int kViewHeight = 1000;

double millisecondsSince(Clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

long statusKilobytes(const char* field)
{
    std::ifstream status("/proc/self/status");
    const std::string prefix = std::string(field) + ":";
    for (std::string line; std::getline(status, line);)
        if (line.rfind(prefix, 0) == 0) return std::stol(line.substr(prefix.size()));
    return 0;
}

long residentKilobytes()
{
    return statusKilobytes("VmRSS");
}

long peakKilobytes()
{
    return statusKilobytes("VmHWM");
}

class PrintedMessages : public tessaro::Messages {
public:
    void show(const QString& title, const QString& text) override { print(title, text); }
    void warning(const QString& text) override { print("Warning", text); }
    void reportError(const QString& text) override { print("glimpr", text); }
    bool ask(const QString&, const QString&) override { return false; }
    int boxes = 0;

private:
    void print(const QString& title, const QString& text)
    {
        ++boxes;
        std::fprintf(stderr, "box %s: %s\n", qPrintable(title), qPrintable(text));
    }
};

class NoDialogs : public tessaro::FileDialogs {
public:
    std::optional<QString> chooseFile(QWidget*, const tessaro::FileRequest&) override { return std::nullopt; }
    std::optional<QString> chooseFolder(QWidget*, const QString&, const QString&) override { return std::nullopt; }
};

// 64 pictures with the detail of imagery (noise over gradients), encoded as
// imagery services do, linked under the names of a side x side grid.
void makeProject(const std::string& root, int side)
{
    const std::string pictures = root + "/pictures/";
    const std::string tiles = root + "/project/";
    std::filesystem::create_directories(pictures);
    std::filesystem::create_directories(tiles);
    std::mt19937 random(7);
    std::uniform_int_distribution<int> noise(-20, 20);
    for (int i = 0; i < 64; ++i) {
        std::vector<std::uint8_t> rgb(256 * 256 * 3);
        for (int y = 0; y < 256; ++y)
            for (int x = 0; x < 256; ++x)
                for (int channel = 0; channel < 3; ++channel)
                    rgb[(y * 256 + x) * 3 + channel] = static_cast<std::uint8_t>(
                        std::clamp((x * (channel + 1) + y * (3 - channel)) / 4 + i * 3 + noise(random), 0, 255));
        const std::string bytes = tessaro::test::EncodeJpeg(256, 256, rgb, 85, tessaro::test::Chroma::Halved);
        std::ofstream(pictures + std::to_string(i) + ".jpeg", std::ios::binary)
            .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    }
    for (int r = 1; r <= side; ++r)
        for (int c = 1; c <= side; ++c)
            std::filesystem::create_hard_link(pictures + std::to_string((r * 7 + c) % 64) + ".jpeg",
                                              tessaro::TileFilePath(tiles, tessaro::RowNumberOfRow(r), c));
    std::ofstream(root + "/project.tqp", std::ios::binary)
        << "[Main]\r\nPicDirectory=" << tiles << "\r\nScale=17\r\n[Area]\r\nToplatitude=48.137154\r\n"
        << "LeftLongitude=11.575382\r\n[Pictures]\r\nx=" << side << "\r\ny=" << side << "\r\n";
}

// The bare floor: the cells the view paints at `level`, decoded at that scale
// one after the other.
double decodeFloor(const tessaro::ViewState& view, const std::string& folder, int width, int height)
{
    const int pitch = view.tilePitch();
    const int cols = (width + pitch) / pitch;
    const int rows = (height + pitch) / pitch;
    const auto scale = static_cast<tessaro::JpegScale>(1 << view.ZoomLevel);
    const auto start = Clock::now();
    for (int r = view.FirstRow; r <= view.FirstRow + rows; ++r)
        for (int c = view.FirstCol; c <= view.FirstCol + cols; ++c) {
            const std::string path = tessaro::TileFilePath(folder, tessaro::RowNumberOfRow(r), c);
            if (std::filesystem::exists(path)) tessaro::DecodeJpegFile(path, tessaro::kTileLimits, scale);
        }
    return millisecondsSince(start);
}

// Every tile at 1/8 on every core: the least any overview of the whole
// project costs on first use.
double eighthFloor(const std::string& folder, int side)
{
    std::atomic<int> next{0};
    const unsigned threads = std::max(1u, std::thread::hardware_concurrency());
    const auto start = Clock::now();
    std::vector<std::thread> pool;
    for (unsigned t = 0; t < threads; ++t)
        pool.emplace_back([&] {
            for (int i = next++; i < side * side; i = next++)
                tessaro::DecodeJpegFile(
                    tessaro::TileFilePath(folder, tessaro::RowNumberOfRow(i / side + 1), i % side + 1),
                    tessaro::kTileLimits, tessaro::JpegScale::Eighth);
        });
    for (std::thread& thread : pool)
        thread.join();
    return millisecondsSince(start);
}

// A window with an image control of the bench's size, on the screen.
std::unique_ptr<tessaro::ViewerWindow> openWindow(const std::string& root, tessaro::Messages& messages,
                                                  tessaro::FileDialogs& files)
{
    auto window = std::make_unique<tessaro::ViewerWindow>(QString::fromStdString(root + "/program/"), messages, files);
    window->resize(kViewWidth + 40, kViewHeight + 120);
    window->show();
    window->activateWindow();
    // Until the window is on the screen (a few seconds at most).
    QElapsedTimer waited;
    waited.start();
    while (!window->isVisible() || waited.elapsed() < 500) {
        QApplication::processEvents();
        if (waited.elapsed() > 5000) return nullptr;
    }
    window->imageControl()->resize(kViewWidth, kViewHeight);
    return window;
}

// Into the middle of the project, in drags of the view's size.
void toTheMiddle(tessaro::ViewerWindow& window, int side)
{
    for (int i = 0; i < side * 256 / 2 / kViewHeight; ++i) {
        window.Image1MouseDown(kViewWidth - 1, kViewHeight - 1);
        window.Image1MouseUp(kViewWidth - 1 - std::min(kViewWidth - 1, kViewHeight), 0);
    }
    QApplication::processEvents();
}

} // namespace

int main(int argc, char* argv[])
{
    int side = 100;
    for (int i = 1; i + 1 < argc; ++i)
        if (std::strcmp(argv[i], "--side") == 0) side = std::max(1, std::atoi(argv[i + 1]));

    const std::string root =
        (std::filesystem::temp_directory_path() / ("tessaro-zoom-bench-" + std::to_string(::getpid()))).string();
    auto start = Clock::now();
    makeProject(root, side);
    std::printf("project %d x %d tiles made in %.1f s\n", side, side, millisecondsSince(start) / 1000);

    ::setenv("XDG_CACHE_HOME", (root + "/cache").c_str(), 1);
    const std::string folder = root + "/project/";
    const double eighth = eighthFloor(folder, side);
    std::printf("floor: all %d tiles at 1/8 on %u cores: %.1f ms\n", side * side, std::thread::hardware_concurrency(),
                eighth);

    QApplication app(argc, argv);
    PrintedMessages messages;
    NoDialogs files;
    std::filesystem::create_directories(root + "/program");
    std::filesystem::copy_file(root + "/pictures/0.jpeg", root + "/program/blank.jpeg");
    auto opened = openWindow(root, messages, files);
    if (!opened) return 1;
    tessaro::ViewerWindow& window = *opened;

    start = Clock::now();
    window.openProject(QString::fromStdString(root + "/project.tqp"));
    QApplication::processEvents();
    std::printf("open (100 %%, cold)          : %8.1f ms   RSS %ld MB\n", millisecondsSince(start),
                residentKilobytes() / 1024);
    toTheMiddle(window, side);

    const auto step = [&](tessaro::ViewerWindow& shown, bool out, const char* what) {
        const int before = shown.viewState().ZoomLevel;
        const auto begin = Clock::now();
        if (out)
            shown.ZoomOutClick();
        else
            shown.ZoomInClick();
        // The longest the window was held up: the click's handling, or one
        // turn of its event loop. A turn sleeps until an event comes, at the
        // latest the ticker's, as the window's own loop does: a loop that
        // spun would take a core from the decoding it waits for.
        double held = millisecondsSince(begin);
        QTimer ticker;
        ticker.start(5);
        const auto turn = [&] {
            const auto from = Clock::now();
            QApplication::processEvents(QEventLoop::WaitForMoreEvents);
            held = std::max(held, millisecondsSince(from));
        };
        turn();
        // Until every cell in view is decoded (to 12.5 %) or the overview's
        // tiles in view have come, and are painted; then until the overview
        // is checked (and built) to its end.
        while (!shown.viewComplete())
            turn();
        const double took = millisecondsSince(begin);
        while (!shown.overviewText().isEmpty())
            QApplication::processEvents(QEventLoop::WaitForMoreEvents);
        const double ended = millisecondsSince(begin);
        const int level = shown.viewState().ZoomLevel;
        if (level == before) return false;
        if (level <= tessaro::kCoarsestDecodedLevel) {
            const double floor = decodeFloor(shown.viewState(), folder, kViewWidth, kViewHeight);
            std::printf("%-6s to %-10s %-5s: %8.1f ms   decode floor %8.1f ms   ratio %5.2f   RSS %ld MB"
                        "   held up %.1f ms\n",
                        out ? "out" : "in", qPrintable(shown.scaleText()), what, took, floor, took / floor,
                        residentKilobytes() / 1024, held);
        } else {
            std::printf("%-6s to %-10s %-5s: %8.1f ms   1/8 floor %8.1f ms    ratio %5.2f   RSS %ld MB"
                        "   held up %.1f ms   overview checked/built after %.1f ms\n",
                        out ? "out" : "in", qPrintable(shown.scaleText()), what, took, eighth, took / eighth,
                        residentKilobytes() / 1024, held, ended);
        }
        return true;
    };
    while (step(window, true, "cold")) {
    }
    const int coarsest = window.viewState().ZoomLevel;
    while (step(window, false, "warm")) {
    }
    while (step(window, true, "warm")) {
    }
    std::printf("the whole project shows at %s\n", qPrintable(window.scaleText()));
    opened.reset();

    // A second window: the overview comes from the cache.
    opened = openWindow(root, messages, files);
    if (!opened) return 1;
    opened->openProject(QString::fromStdString(root + "/project.tqp"));
    toTheMiddle(*opened, side);
    for (int level = 1; level <= tessaro::kCoarsestDecodedLevel; ++level)
        opened->ZoomOutClick();
    QApplication::processEvents();
    std::printf("second window, from the cache:\n");
    while (opened->viewState().ZoomLevel < coarsest && step(*opened, true, "cache")) {
    }
    opened.reset();

    std::printf("peak RSS %ld MB\n", peakKilobytes() / 1024);
    std::filesystem::remove_all(root);
    return messages.boxes == 0 ? 0 : 1;
}
