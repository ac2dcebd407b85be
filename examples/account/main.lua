-- The account kit: its login screen, offering the ways to sign in that the
-- kit's server names. The server's address and keys are settings from the
-- environment (README.md: the example's own server, or yours).
local qsa = require "qsaccount"

application:setBackgroundColor(0x2a3548)
local font = TTFont.new("DejaVuSans.ttf", 14, true)
local status = TextField.new(font, "asking the kit's server...")
status:setTextColor(0xe8eef8)
status:setPosition(12, 470)
stage:addChild(status)

qsa:addEventListener(Event.ON_QSA_LOGIN, function(event)
	local data = event.data
	if data.errorCode == 0 then
		status:setText("signed in")
	else
		status:setText("not signed in: " .. tostring(data.errorText))
	end
end)

-- Without a server set, the kit would go to its own default host.
if not os.getenv("QSA_GLOBAL_HOST") and not os.getenv("QSA_DOMESTIC_HOST") then
	status:setText("no kit server set: see README.md")
	return
end
-- 0: the kit asks its server which ways to offer and shows its own screen.
qsa:login(0)
