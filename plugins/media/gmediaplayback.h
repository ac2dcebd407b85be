#pragma once

// The video view and the picture picker a manager shows over the stage.
class GMediaVideo
{
};

class GMediaPicker
{
};
