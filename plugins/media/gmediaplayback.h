#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "uitableview.h"
#include "uiviewcontroller.h"

// The video view a manager shows over the stage (not in this build).
class GMediaVideo
{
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
