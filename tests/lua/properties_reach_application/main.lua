print(application:getLogicalWidth(), application:getLogicalHeight())
print(application:getFps(), application:getScaleMode(), application:getOrientation())
