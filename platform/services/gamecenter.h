#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// Game Center as the engine's plugin and the account kit reach it. There is
// no Game Center on Linux: the default service is unavailable and answers
// nothing. Tests install a scripted one.
namespace kitui {
class ViewController;
}

namespace services {

struct GameCenterError
{
    int code = 0;
    std::string description;
};

struct GameCenterPlayer
{
    std::string playerID;
    std::string alias;
    bool isFriend = false;
    bool underage = false;
};

struct GameCenterScore
{
    std::string playerID;
    std::string category;
    int64_t value = 0;
    std::string formattedValue;
    int64_t rank = 0;
    int64_t date = 0; // seconds since 1970, UTC
};

struct GameCenterAchievement
{
    std::string identifier;
    double percentComplete = 0;
    bool completed = false;
    bool hidden = false;
};

struct GameCenterAchievementDescription
{
    std::string identifier;
    std::string title;
    std::string achievedDescription;
    std::string unachievedDescription;
    int64_t maximumPoints = 0;
    bool hidden = false;
};

// What one request asks; the fields its kind does not use stay empty.
struct GameCenterRequest
{
    enum Kind
    {
        Authenticate,
        LoadFriends,
        LoadPlayers,
        LoadScores,
        ReportScore,
        LoadAchievements,
        ReportAchievement,
        ResetAchievements,
        LoadAchievementDescriptions,
    };
    Kind kind = Authenticate;
    std::vector<std::string> playerIDs;  // LoadPlayers
    std::optional<std::string> category; // LoadScores, ReportScore
    int timeScope = 2;                   // LoadScores: 0 today, 1 week, 2 all time
    bool friendsOnly = false;            // LoadScores
    int rangeStart = 1;                  // LoadScores
    int rangeLength = 25;                // LoadScores
    int64_t value = 0;                   // ReportScore
    std::string identifier;              // ReportAchievement
    double percentComplete = 0;          // ReportAchievement
    bool showsCompletionBanner = false;  // ReportAchievement
};

// The answer to one request: the error or what the request loaded.
struct GameCenterResult
{
    std::optional<GameCenterError> error;
    std::optional<std::vector<std::string>> friends;
    std::optional<std::vector<GameCenterPlayer>> players;
    std::optional<std::vector<GameCenterAchievement>> achievements;
    std::optional<std::vector<GameCenterAchievementDescription>> achievementDescriptions;
    std::optional<GameCenterPlayer> localPlayer;
    std::optional<GameCenterScore> localPlayerScore;
    std::optional<std::vector<GameCenterScore>> scores;
    // Authenticate: the sign-in screen Game Center wants shown, if any.
    std::shared_ptr<kitui::ViewController> viewController;
};

class GameCenterService
{
public:
    // Called once per request, on whatever thread the service chooses.
    using Completion = std::function<void(GameCenterResult)>;

    virtual ~GameCenterService() = default;
    virtual bool isAvailable() { return false; }
    // Callers ask only while the service is available.
    virtual void request(const GameCenterRequest& request, Completion completion);
    // Ends the service's own threads, joined, and drops the answers still to
    // come: the engine's exit rule (gworkers_stopAll). The default has none.
    virtual void stop() {}
};

// The process's service; never null. Setting null restores the default.
std::shared_ptr<GameCenterService> gameCenter();
void setGameCenter(std::shared_ptr<GameCenterService> service);
// Run by the engine's stop before the service stops: lets go what waits on
// the main thread for a service's answer, so that the service's threads can
// be joined. Adding the same function again changes nothing.
void onGameCenterStop(void (*release)());

} // namespace services
