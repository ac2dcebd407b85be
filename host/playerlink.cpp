// The development player's half of PlayerHost: the link, play and stop, and
// the information screen while no project runs.

#include "playerhost.h"

#include "gdevice.h"
#include "gstatus.h"
#include "luaapplication.h"

void PlayerHost::startPlayerLink(const std::string& documents, const host_ListenAddress& listen)
{
    networkManager_ = std::make_unique<NetworkManager>(this, documents, listen.address, listen.port);
    // The screen names the addresses the link really listens on.
    infoScreen_ = std::make_unique<InfoScreen>(
        [address = listen.address] { return infoscreen_listenAddresses(address); });
    // The scripts' print goes to the development machine.
    application_->setPrintFunc(NetworkManager::printToServer_s, networkManager_.get());
}

void PlayerHost::setProperties(const ProjectProperties& properties)
{
    properties_ = properties;
}

void PlayerHost::freshPlayerState()
{
    // The overlay refers to the application that is about to go.
    dialogOverlay_.clear();
    application_->deinitialize();
    application_->initialize();
    applyProperties();
}

void PlayerHost::play(const std::vector<std::string>& files)
{
    projectRunning_ = true;
    playList_ = files;
    freshPlayerState();
    runLuaFiles(playList_);
}

void PlayerHost::stop()
{
    if (projectRunning_) {
        gdevice_enqueueEvent(4, nullptr, 0);
        GStatus status;
        application_->tick(&status);
        if (status.error())
            luaError(status.errorString());
    }
    projectRunning_ = false;
    freshPlayerState();
}

void PlayerHost::drawPlayerScreen()
{
    if (infoScreen_ && !projectRunning_)
        infoScreen_->draw();
}
