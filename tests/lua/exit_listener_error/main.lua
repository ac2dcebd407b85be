-- An error in the exit listener fails the run like any other script error.
stage:addEventListener(Event.APPLICATION_EXIT, function()
	print("exit")
	error("cannot save")
end)
print("loaded")
