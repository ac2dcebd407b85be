-- Option words of application and stage; warnings go to standard error only.
print("orientation:", application:getOrientation(), stage:getOrientation())
application:setOrientation(Application.LANDSCAPE_LEFT)
print("landscape:", application:getOrientation(), stage:getOrientation(),
	application:getContentWidth() == application:getLogicalHeight())
stage:setOrientation("portraitUpsideDown")
print("stage set:", application:getOrientation(), stage:getOrientation())
stage:setOrientation("sideways")
stage:setOrientation(nil)
print("unknown words keep it:", stage:getOrientation())
stage:setOrientation(Stage.PORTRAIT)

for _, mode in ipairs({"noScale", "center", "pixelPerfect", "letterbox", "crop", "stretch", "fitWidth", "fitHeight"}) do
	application:setScaleMode(mode)
	assert(application:getScaleMode() == mode, mode)
end
print("scale modes round-trip")

print(pcall(application.setOrientation, application, "up"))
print(pcall(application.setScaleMode, application, "zoom"))
print(pcall(function() application:setFps(-1) end))
application:setFps(0)
print("fps 0:", application:getFps())
application:setFps(60)

application:setBackgroundColor(0xff8000)
print("background:", string.format("0x%06x", application:getBackgroundColor()))
stage:setBackgroundColor(0, 0.5, 1)
print("stage background:", stage:getBackgroundColor())
print("api:", application:getApiVersion(), type(application:getLocale()), type(application:getLanguage()))
print(pcall(application.getFps))
application:exit()
