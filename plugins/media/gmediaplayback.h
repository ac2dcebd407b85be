#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "uitableview.h"
#include "uiviewcontroller.h"

struct AVFormatContext;
struct AVCodecContext;
struct AVFrame;
struct AVPacket;
struct SwsContext;

// A video file decoded in step with the view layer's clock. The newest
// frame due is kept as RGBA.
class GMediaVideo
{
public:
    ~GMediaVideo();
    // False with the reason when the file holds no decodable video.
    bool open(const std::string& path, std::string* error);
    // Decodes up to the frame due at elapsed seconds; false once the item
    // has ended.
    bool advance(double elapsed);

    double duration() const { return duration_; }
    int frameWidth() const { return width_; }
    int frameHeight() const { return height_; }
    int framesShown() const { return framesShown_; }
    const std::vector<unsigned char>& frame() const { return rgba_; }

    double started = 0;
    bool force = false;
    std::shared_ptr<kitui::View> view;

private:
    bool decodeNext(double* pts);

    AVFormatContext* format_ = nullptr;
    AVCodecContext* codec_ = nullptr;
    AVFrame* frame_ = nullptr;
    AVPacket* packet_ = nullptr;
    SwsContext* scale_ = nullptr;
    int stream_ = -1;
    double timeBase_ = 0;
    double duration_ = 0;
    double nextPts_ = -1;
    bool ended_ = false;
    int width_ = 0, height_ = 0;
    int framesShown_ = 0;
    std::vector<unsigned char> rgba_;
};

// The picture picker: the PNG and JPEG files of the pictures folder in a
// list, and Cancel. It answers once, with a file's native path or an empty
// one for Cancel.
class GMediaPickerController : public kitui::ViewController,
                               public kitui::TableViewDataSource,
                               public kitui::TableViewDelegate
{
public:
    GMediaPickerController(std::vector<std::string> files, std::function<void(const std::string&)> answer);

    int numberOfRows(kitui::TableView* table) override;
    std::shared_ptr<kitui::TableViewCell> cellForRow(kitui::TableView* table, int row) override;
    void didSelectRow(kitui::TableView* table, int row) override;

    // The manager going away: no answer any more.
    void forget() { answer_ = nullptr; }

protected:
    void loadView() override;

private:
    void finish(const std::string& path);

    std::vector<std::string> files_;
    std::function<void(const std::string&)> answer_;
};

class GMediaPicker
{
public:
    std::shared_ptr<GMediaPickerController> controller;
};

// The pictures folder's PNG and JPEG files (native paths), sorted by name.
std::vector<std::string> gmedia_pictureFiles(const std::string& directory);
