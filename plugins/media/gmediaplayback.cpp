// The picture picker and video playback of the manager.
#include "gmediaplayback.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>

#include "glsurface.h"
#include "gmedia.h"
#include "gmediamanager.h"
#include "gprint.h"
#include "hostservices.h"
#include "uicontrols.h"
#include "uiwindow.h"

std::vector<std::string> gmedia_pictureFiles(const std::string& directory)
{
    std::vector<std::string> files;
    DIR* dir = opendir(directory.c_str());
    if (!dir)
        return files;
    while (dirent* entry = readdir(dir)) {
        std::string name = entry->d_name;
        const size_t dot = name.rfind('.');
        if (name[0] == '.' || dot == std::string::npos)
            continue;
        std::string extension = name.substr(dot + 1);
        for (char& c : extension)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        if (extension != "png" && extension != "jpg" && extension != "jpeg")
            continue;
        const std::string path = directory + "/" + name;
        struct stat st;
        if (stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode))
            files.push_back(path);
    }
    closedir(dir);
    std::sort(files.begin(), files.end());
    return files;
}

GMediaPickerController::GMediaPickerController(std::vector<std::string> files,
                                               std::function<void(const std::string&)> answer)
    : files_(std::move(files)), answer_(std::move(answer))
{
}

void GMediaPickerController::loadView()
{
    using namespace kitui;
    const auto window = mainWindow();
    const Rect frame = window ? window->frame() : Rect{0, 0, 320, 480};
    auto view = std::make_shared<View>(Rect{0, 0, frame.width, frame.height});
    view->setBackgroundColor(Color{1, 1, 1, 1});

    auto cancel = std::make_shared<Button>(Rect{frame.width - 90, 20, 80, 40});
    cancel->setName("cancel");
    cancel->setTitle("Cancel");
    cancel->setTitleColor(Color{0, 0.48f, 1, 1});
    cancel->addTarget(ControlEvent::TouchUpInside, [this](View*) { finish(std::string()); });
    view->addSubview(cancel);

    auto table = std::make_shared<TableView>(Rect{0, 64, frame.width, frame.height - 64});
    table->setName("pictures");
    table->setDataSource(this);
    table->setDelegate(this);
    view->addSubview(table);
    setView(view);
    table->reloadData();
}

int GMediaPickerController::numberOfRows(kitui::TableView*)
{
    return static_cast<int>(files_.size());
}

std::shared_ptr<kitui::TableViewCell> GMediaPickerController::cellForRow(kitui::TableView* table, int row)
{
    auto cell = table->dequeueReusableCell("picture");
    if (!cell)
        cell = std::make_shared<kitui::TableViewCell>("picture");
    cell->textLabel()->setText(gmedia_baseName(files_[static_cast<size_t>(row)]));
    return cell;
}

void GMediaPickerController::didSelectRow(kitui::TableView*, int row)
{
    if (row >= 0 && static_cast<size_t>(row) < files_.size())
        finish(files_[static_cast<size_t>(row)]);
}

void GMediaPickerController::finish(const std::string& path)
{
    auto answer = std::move(answer_);
    answer_ = nullptr;
    if (!answer)
        return;
    // Answered after the dismissal, as the platform's picker does.
    auto self = std::static_pointer_cast<GMediaPickerController>(shared_from_this());
    if (ViewController* presenter = presentingViewController())
        presenter->dismissViewController(true, [self, answer, path] { answer(path); });
    else
        answer(path);
}

void GMediaManager::getPicture()
{
    if (picker_)
        return;
    auto root = getRootViewController();
    if (!root) {
        gprint_error("media: no window to show the picture picker in");
        mediaCanceled();
        return;
    }
    picker_ = std::make_unique<GMediaPicker>();
    picker_->controller = std::make_shared<GMediaPickerController>(
        gmedia_pictureFiles(host_picturesDirectory()), [this](const std::string& path) { pickerChose(path); });
    root->presentViewController(picker_->controller, true, nullptr);
}

void GMediaManager::pickerChose(const std::string& nativePath)
{
    picker_.reset();
    if (nativePath.empty()) {
        mediaCanceled();
        return;
    }
    GLImage image;
    std::string error, saved;
    if (!gmedia_decodeFile(nativePath, &image, &error) || !savePicture(image, &saved)) {
        if (!error.empty())
            gprint_error("media: %s", error.c_str());
        mediaCanceled();
        return;
    }
    mediaReceived(saved);
}

void GMediaManager::playVideo(const std::string& nativePath, bool)
{
    gprint_error("media: cannot play %s: no video playback in this build", nativePath.c_str());
}

void GMediaManager::advanceVideo() {}

void GMediaManager::stopVideo(bool complete)
{
    const bool wasPlaying = video_ != nullptr;
    video_.reset();
    if (wasPlaying && complete)
        videoCompleted();
}

void GMediaManager::videoCompleted()
{
    enqueue(VideoComplete, nullptr);
}

bool GMediaManager::touch()
{
    return false;
}
