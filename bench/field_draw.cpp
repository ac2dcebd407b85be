// A kit text field with the keyboard, drawn by the player's overlay headless
// (320x480, over a stage that only clears): the milliseconds of a frame that
// draws the field again (as each caret blink and each key does), and of a
// frame after one more character typed, by the length of the field's text.
// The lengths are taken in turn in each round; each round's figures are set
// against the shortest field's of the same round, and the table gives the
// medians with the ratios' range, and the load average.
//
//   field_draw [--rounds R] [LENGTH ...]   (default: 3 rounds; 16 256 2000 20000)

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "glsurface.h"
#include "host.h"
#include "playerhost.h"
#include "uitextinput.h"
#include "uiview.h"
#include "uiviewcontroller.h"
#include "uiwindow.h"

namespace {

double msSince(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// The milliseconds a frame takes, the field drawn again in each.
double frameMs(int frames)
{
    host_drawFrame();
    host_get()->waitForDrawing();
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < frames; ++i) {
        kitui::setNeedsDisplay();
        host_drawFrame();
        host_get()->waitForDrawing();
    }
    return msSince(start) / frames;
}

// The milliseconds of a key typed at the caret and the frame that shows it.
double keyMs(kitui::TextField& field, int keys)
{
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < keys; ++i) {
        field.keyText("x");
        field.keyPress({kitui::Key::Backspace});
        host_drawFrame();
        host_get()->waitForDrawing();
    }
    return msSince(start) / keys;
}

} // namespace

int main(int argc, char** argv)
{
    int rounds = 3;
    std::vector<size_t> lengths;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--rounds") == 0 && i + 1 < argc)
            rounds = std::max(1, std::atoi(argv[++i]));
        else
            lengths.push_back(static_cast<size_t>(std::strtoul(argv[i], nullptr, 10)));
    }
    if (lengths.empty())
        lengths = {16, 256, 2000, 20000};

    std::string error;
    std::unique_ptr<GLSurface> surface = glsurface_createHeadless(320, 480, &error);
    if (!surface) {
        std::fprintf(stderr, "field_draw: no headless GL surface: %s\n", error.c_str());
        return 1;
    }
    surface->release();
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("field_draw." + std::to_string(getpid()));
    for (const char* sub : {"project", "documents", "temp"})
        std::filesystem::create_directories(folder / sub);
    std::ofstream(folder / "project" / "luafiles.txt") << "main.lua\n";
    std::ofstream(folder / "project" / "main.lua") << "application:setBackgroundColor(0x203040)\n";

    auto window = std::make_shared<kitui::Window>(kitui::Rect{0, 0, 320, 480});
    window->setRootViewController(std::make_shared<kitui::ViewController>());
    kitui::setMainWindow(window);
    host_init(surface.get(), 1, 320, 480, false,
              {(folder / "project").string(), (folder / "documents").string(), (folder / "temp").string()});
    host_get()->setWindowScreens(window.get());
    host_drawFirstFrame();
    host_resume();

    // A field as the coupon screen has it, with the keyboard: the caret
    // at the end of the text.
    auto field = std::make_shared<kitui::TextField>(kitui::Rect{30, 200, 260, 40});
    field->setFont(kitui::Font::system(15));
    field->setBackgroundColor({0.93f, 0.93f, 0.93f, 1});
    // Lifted, so that a key edits the long texts as it does the short.
    field->setMaxLength(SIZE_MAX);
    window->addSubview(field);
    field->becomeFirstResponder();

    const size_t n = lengths.size();
    std::vector<std::vector<double>> frame(n), key(n), frameRatio(n), keyRatio(n);
    for (int round = 0; round < rounds; ++round) {
        for (size_t i = 0; i < n; ++i) {
            field->setText(std::string(lengths[i], 'A'));
            field->setCaret(lengths[i]);
            // A few frames of a long field take long before the fix: fewer.
            const int count = lengths[i] > 5000 ? 3 : 30;
            frame[i].push_back(frameMs(count));
            key[i].push_back(keyMs(*field, count));
        }
        for (size_t i = 0; i < n; ++i) {
            frameRatio[i].push_back(frame[i].back() / frame[0].back());
            keyRatio[i].push_back(key[i].back() / key[0].back());
        }
    }

    double load[3] = {0, 0, 0};
    getloadavg(load, 3);
    std::printf("field_draw: %d rounds, load average %.2f %.2f %.2f\n", rounds, load[0], load[1], load[2]);
    std::printf("%8s %12s %22s %12s %22s\n", "length", "frame ms", "against shortest", "key ms", "against shortest");
    for (size_t i = 0; i < n; ++i) {
        const auto [fMin, fMax] = std::minmax_element(frameRatio[i].begin(), frameRatio[i].end());
        const auto [kMin, kMax] = std::minmax_element(keyRatio[i].begin(), keyRatio[i].end());
        std::printf("%8zu %12.3f %8.2fx (%5.2f-%5.2f) %12.3f %8.2fx (%5.2f-%5.2f)\n", lengths[i], median(frame[i]),
                    median(frameRatio[i]), *fMin, *fMax, median(key[i]), median(keyRatio[i]), *kMin, *kMax);
    }

    field->resignFirstResponder();
    field->removeFromSuperview();
    host_terminate();
    host_cleanup();
    kitui::setMainWindow(nullptr);
    window.reset();
    surface->makeCurrent();
    surface.reset();
    std::filesystem::remove_all(folder);
    return 0;
}
