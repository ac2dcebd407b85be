#!/usr/bin/env python3
"""Calls every reference entry of docs/lua-api/ with its documented arguments, one table for all.

Usage: docsignatures.py PLAYER SOURCE_DIR WORK_DIR

Each entry "`Class:method(a, b, [c])`" or "`module.part.function(a)`" is called, in the player, with samples of its
arguments chosen by their names (SAMPLES, and CLASS_SAMPLES for one class or module): with all of them, and with the
required ones only (the bracketed ones, optional, left out), and both calls must succeed; without its last required
argument it must fail. Then each argument whose sample is a number or a string gets a table instead, and the call
must fail with Lua's argument error naming that position and that kind ("bad argument #1 to 'setX' (number
expected, got table)"). RESULTS names what each entry returns, as Lua type names ("nil|table" where either may
come); the call must return that many values of those kinds, and an entry that RESULTS does not name must return
nothing. A method is called on an instance that CLASSES makes (or inside WITHIN, for objects that live only inside
a listener); a function on its class's or module's table. An entry that cannot be called this way is named in SKIP
with the reason: every other entry of the reference is called, so a new one fails until it is exercised or skipped.
"""
import glob
import os
import re
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import docexamples  # noqa: E402

# A new instance of each class exercised, as a Lua expression.
CLASSES = {
    "Sprite": "(function() local s = Sprite.new() s:addChild(Sprite.new()) return s end)()",
    "Matrix": "Matrix.new()",
    "Shape": "Shape.new()",
    "Bitmap": "Bitmap.new(Texture.new('ball.png'))",
    "TextField": "TextField.new(nil, 'text')",
    "TextureRegion": "TextureRegion.new(Texture.new('ball.png'))",
    "Texture": "Texture.new('ball.png')",
    "EventDispatcher": "EventDispatcher.new()",
    "Event": "Event.new('custom')",
    "Timer": "Timer.new(1000, 1)",
    "ColWorld": "ColWorld.new()",
    "ColSprite": "ColSprite.new()",
    "ParticleSysSprite": "(function() local p = ParticleSysSprite.new() p:setEmitter{emitPerSec = 5, lifeTime = 1} "
                         "p:setKeyFrame{time = 0} p:setKeyFrame({time = 0}, 1) return p end)()",
    "Mesh": "(function() local m = Mesh.new() m:setVertex(1, 0, 0) m:setIndex(1, 1) m:setColor(1, 0, 1) "
            "m:setTextureCoordinate(1, 0, 0) return m end)()",
    "TileMap": "TileMap.new(4, 4, Texture.new('ball.png'), 4, 4)",
    "Dib": "Dib.new('ball.png')",
    "RenderTarget": "RenderTarget.new(16, 16)",
    "TTFont": "TTFont.new('DejaVuSans.ttf', 12)",
    "FontBase": "TTFont.new('DejaVuSans.ttf', 12)",
    "Stage": "stage",
    "Application": "application",
    "CompositeSprite": "CompositeSprite.new()",
    "Sound": "Sound.new('hit.wav')",
    "SoundChannel": "Sound.new('hit.wav'):play()",
    "UrlLoader": "UrlLoader.new()",
    "AlertDialog": "AlertDialog.new('t', 'm', 'Cancel')",
    "TextInputDialog": "TextInputDialog.new('t', 'm', 'x', 'Cancel')",
    "Accelerometer": "Accelerometer.new()",
    "Gyroscope": "Gyroscope.new()",
    "Geolocation": "Geolocation.new()",
    "TextureBase": "Texture.new('ball.png')",
    "MovieClip": "MovieClip.new{{1, 10, Sprite.new()}}",
    "b2World": "b2.World.new(0, 10)",
    "b2Body": "b2.World.new(0, 10):createBody{type = b2.DYNAMIC_BODY}",
    "b2CircleShape": "b2.CircleShape.new(0, 0, 10)",
    "b2PolygonShape": "b2.PolygonShape.new()",
    "b2EdgeShape": "b2.EdgeShape.new(0, 0, 10, 0)",
    "b2ChainShape": "b2.ChainShape.new()",
    "b2DebugDraw": "b2.DebugDraw.new()",
    "b2Fixture": "b2.World.new(0, 10):createBody{type = b2.DYNAMIC_BODY}:createFixture{shape = b2.CircleShape.new(0, 0, 5)}",
    "b2Joint": "docJoint('Revolute')",
    "b2DistanceJoint": "docJoint('Distance')",
    "b2FrictionJoint": "docJoint('Friction')",
    "b2GearJoint": "docJoint('Gear')",
    "b2MouseJoint": "docJoint('Mouse')",
    "b2PrismaticJoint": "docJoint('Prismatic')",
    "b2PulleyJoint": "docJoint('Pulley')",
    "b2RevoluteJoint": "docJoint('Revolute')",
    "b2RopeJoint": "docJoint('Rope')",
    "b2WeldJoint": "docJoint('Weld')",
    "b2WheelJoint": "docJoint('Wheel')",
    "TexturePack": "TexturePack.new({'ball.png', 'hero.png'})",
    "SpineClip": "(function() local c = SpineClip.new('hero.json') c:createSpine() return c end)()",
    "Media": "Media.new(16, 8)",
    "MediaManager": "require('media')",
    "GameKit": "require('gamekit')",
    "TuneLua": "require('tunelua')",
    "TapjoyLua": "require('tapjoylua')",
    "QSAccountPlugin": "require('qsaccount')",
}

# Objects that live only inside a listener: a function that calls its argument with one.
WITHIN = {
    "b2Contact": "function(f) local w = b2.World.new(0, 10) "
                 "for _, y in ipairs{0, 8} do w:createBody{type = b2.DYNAMIC_BODY, position = {x = 0, y = y}}"
                 ":createFixture{shape = b2.CircleShape.new(0, 0, 5), density = 1} end "
                 "w:addEventListener(Event.PRE_SOLVE, function(e) f(e.contact) end) w:step(1 / 60, 8, 3) end",
}

# Modules whose tables are reached by require (their roots), loaded before the calls.
MODULES = {"box2d", "vrkb", "lsqlite3", "lfs", "iad", "media", "gamekit", "tunelua", "tapjoylua", "qsaccount", "json",
           "json.safe", "socket.core", "mime.core"}

# Static functions are called on these tables (the class's global, or the module's table, otherwise).
CLASS_TABLES = {"b2World": "b2.World", "b2Body": "b2.Body", "b2CircleShape": "b2.CircleShape",
                "b2PolygonShape": "b2.PolygonShape", "b2EdgeShape": "b2.EdgeShape", "b2ChainShape": "b2.ChainShape",
                "b2DebugDraw": "b2.DebugDraw"}

# Samples of one class's or module's arguments, or of one entry's, where the common ones below do not fit.
CLASS_SAMPLES = {
    "ColWorld": {"sprite": "ColSprite.new()", "range": "{radius = 30}"},
    "ParticleSysSprite": {"settings": "{emitPerSec = 5, lifeTime = 1}", "anchorX": "0.5", "anchorY": "0.5",
                          "emitter": "1"},
    "b2World": {"def": "{type = b2.DYNAMIC_BODY}", "body": "self:createBody{}",
                "joint": "self:createJoint(b2.createWeldJointDef(self:createBody{}, self:createBody{}, 0, 0))",
                "listener": "function() return 1 end"},
    "b2World:createJoint": {"def": "b2.createWeldJointDef(self:createBody{}, self:createBody{}, 0, 0)"},
    "b2Body": {"type": "b2.STATIC_BODY", "def": "{shape = b2.CircleShape.new(0, 0, 5)}",
               "fixture": "self:createFixture{shape = b2.CircleShape.new(0, 0, 5)}"},
    "Sprite": {"child": "self:getChildAt(1)"},
    "Sound": {"file": "'hit.wav'", "startTime": "0", "looping": "false", "paused": "true"},
    "SoundChannel": {"p": "1.5"},
    "CompositeSprite": {"index": "1", "part": "'p'", "ax": "0.5", "ay": "0.5", "rx": "0.5", "ry": "0.5",
                        "z": "1", "parent": "'q'", "state": "'s'", "settings": "{frame = 1}", "name": "'shake'"},
    "Mesh": {"i": "1", "u": "0", "v": "0"},
    "Dib": {"x": "1", "y": "1"},
    "Stage": {"orientation": "Stage.PORTRAIT"},
    "Application": {"mode": "'letterbox'", "orientation": "'portrait'", "fps": "60",
                    "url": "'mailto:nobody@example.org'"},
    "FontBase": {"count": "2"},
    "TTFont": {"file": "'DejaVuSans.ttf'", "size": "12", "characters": "'abc'", "filtering": "false"},
    "TileMap": {"texture": "Texture.new('ball.png')", "tileWidth": "4", "tileHeight": "4", "spacingX": "0",
                "spacingY": "0", "marginX": "0", "marginY": "0", "displayWidth": "4", "displayHeight": "4",
                "tx": "1", "ty": "1", "flip": "0", "x": "1", "y": "1", "width": "4", "height": "4"},
    "UrlLoader": {"url": "'http://127.0.0.1:9/x'", "method": "UrlLoader.POST", "headers": "{}", "body": "''"},
    "AlertDialog": {"title": "'t'", "message": "'m'", "cancelButton": "'Cancel'", "button1": "'A'",
                    "button2": "'B'"},
    "TextInputDialog": {"title": "'t'", "message": "'m'", "cancelButton": "'Cancel'", "button1": "'A'",
                        "button2": "'B'", "type": "TextInputDialog.TEXT"},
    "MovieClip": {"timeline": "{{1, 10, Sprite.new()}}", "options": "{ignoreAnchor = false}", "frame": "2",
                  "destination": "1"},
    "RenderTarget": {"width": "16", "height": "16", "filtering": "false", "pixelExact": "false"},
    "ColSprite": {"bit": "3", "extension": "2", "order": "'desc'"},
    "Font": {"glyphFile": "'pixelfont.fnt'", "image": "'pixelfont.png'", "filtering": "false"},
    "TexturePack": {"index": "1", "image": "'ball.png'", "name": "'ball.png'", "padding": "2"},
    "TexturePack.new": {"index": "docPackIndex()"},
    "SpineClip": {"skeleton": "'hero.json'", "atlas": "'hero.atlas'", "preloaded": "false", "texture": "Texture.new('hero.png')",
                  "file": "'body.png'", "skin": "'default'", "animation": "'walk'", "track": "0", "loop": "true", "delay": "0.5", "from": "'walk'", "to": "'jump'",
                  "slot": "'#hand sword \"big blade\" -left'", "sprite": "Sprite.new()", "dx": "1", "dy": "2",
                  "width": "10", "height": "10", "centred": "false", "seconds": "0.1"},
    "Media": {"file": "'ball.png'", "width": "8", "height": "4", "color": "0xff0000", "alpha": "0.5", "blend": "true",
              "fill": "false", "keepRatio": "false", "size": "12", "source": "Media.new(2, 2)", "tolerance": "0",
              "destination": "'|D|copy.png'", "degrees": "90"},
    "MediaManager": {"path": "'|D|none.png'", "force": "false"},
    "GameKit": {"id": "'a'", "ids": "{'p'}", "percent": "50", "category": "'c'", "timeScope": "GameKit.TODAY",
                "playerScope": "GameKit.FRIENDS", "rangeStart": "1", "rangeLength": "10", "score": "10",
                "banner": "true"},
    "TuneLua": {"id": "'a'", "key": "'k'", "name": "'n'", "flag": "true", "contentId": "'c'", "currency": "'EUR'",
                "revenue": "1.5"},
    "TapjoyLua": {"id": "'a'", "key": "'k'", "n": "2", "i": "1", "value": "'v'", "v": "'1.0'", "m": "2",
                  "flag": "true", "productId": "'p'", "currency": "'EUR'", "price": "1.5", "campaignId": "'c'"},
    "QSAccountPlugin": {"id": "'1001'", "loginType": "-1", "type": "-1", "code": "'KR'", "locale": "'ko_KR'",
                        "groupCode": "'g'", "title": "'t'", "url": "'https://127.0.0.1:9/'", "group": "'g'",
                        "json": "'{}'", "content": "'c'", "nextPage": "false", "filter": "''", "category": "'c'", "action": "'a'", "label": "'l'",
                        "value": "1", "name": "'n'", "text": "'t'", "steps": "1", "board": "'b'", "score": "1"},
    "b2Fixture": {"filter": "{categoryBits = 1, maskBits = 65535, groupIndex = 0}", "flag": "true"},
    "b2Contact": {"f": "0.5", "r": "0.5", "flag": "true"},
    "b2DebugDraw": {"flags": "b2.DebugDraw.SHAPE_BIT"},
    "b2Joint": {"inverseStep": "60"},
    "b2DistanceJoint": {"l": "40", "hz": "4", "r": "0.5"},
    "b2FrictionJoint": {"f": "10", "t": "10"},
    "b2GearJoint": {"r": "2"},
    "b2MouseJoint": {"x": "10", "y": "20", "f": "10", "hz": "4", "r": "0.5"},
    "b2PrismaticJoint": {"flag": "true", "lower": "-10", "upper": "10", "v": "1", "f": "10", "inverseStep": "60"},
    "b2RevoluteJoint": {"flag": "true", "lower": "-1", "upper": "1", "v": "1", "t": "10", "inverseStep": "60"},
    "b2RopeJoint": {"l": "40"},
    "b2WeldJoint": {"hz": "4", "r": "0.5"},
    "b2WheelJoint": {"flag": "true", "v": "1", "t": "10", "inverseStep": "60", "hz": "4", "r": "0.5"},
    "box2d": {"pixelsPerMetre": "30", "shapeA": "b2.CircleShape.new(0, 0, 10)", "shapeB": "b2.CircleShape.new(0, 0, 10)",
              "childA": "1", "childB": "1", "xA": "0", "yA": "0", "angleA": "0", "xB": "15", "yB": "0", "angleB": "0",
              "frequencyHz": "4", "dampingRatio": "0.5", "bodyA": "docBody()", "bodyB": "docBody()", "anchorAx": "0", "anchorAy": "0",
              "anchorBx": "50", "anchorBy": "0", "x": "25", "y": "0", "axisX": "1", "axisY": "0", "ratio": "1",
              "joint1": "docJoint('Revolute')", "joint2": "docJoint('Revolute')", "maxForce": "100",
              "groundAx": "0", "groundAy": "-50", "groundBx": "50", "groundBy": "-50", "maxLength": "60"},
    "iad.Banner": {"alignment": "iad.Banner.TOP", "orientation": "iad.Banner.PORTRAIT"},
    "lfs": {"path": "'.'", "name": "'mode'", "atime": "0", "mtime": "0", "old": "'ball.png'", "new": "'docs-link'",
            "symbolic": "true", "file": "io.open('|D|lock.dat', 'w')", "mode": "'binary'", "start": "0",
            "length": "1", "seconds": "60"},
    "lfs.lock": {"mode": "'w'"},
    "lfs.mkdir": {"path": "'docs-folder'"},
    "lfs.rmdir": {"path": "'docs-folder'"},
    "lfs.touch": {"path": "io.open('|D|touched.dat', 'w'):close() and 'touched.dat'"},
    "lfs.link": {"old": "io.open('|D|linked.dat', 'w'):close() and 'linked.dat'"},
    "lsqlite3": {"file": "'|D|doc.db'", "flags": "require('lsqlite3').OPEN_READWRITE + require('lsqlite3').OPEN_CREATE",
                 "sql": "'SELECT 1;'", "path": "'|T|'", "pointer": "require('lsqlite3').open_memory():get_ptr()",
                 "target": "require('lsqlite3').open_memory()", "targetName": "'main'",
                 "source": "require('lsqlite3').open_memory()", "sourceName": "'main'"},
    "vrkb": {"tag": "'Doc'", "message": "'hello'", "level": "'INFO'", "path": "'|D|none.dat'"},
    "vrkb.http": {"options": "{url = 'http://127.0.0.1:9/'}", "callback": "function() end", "data": "1"},
    "vrkb.md5": {"path": "'ball.png'", "callback": "function() end", "data": "1"},
    "vrkb.crc32": {"text": "'123456789'"},
    "vrkb.sfu": {"data": "''", "offset": "0"},
    "vrkb.random": {"seed": "42"},
    "json": {"value": "{1, 2}", "text": "'[1]'", "convert": "false", "ratio": "2", "safe": "10", "depth": "1000",
             "precision": "14", "keep": "true", "setting": "true"},
}
CLASS_SAMPLES["json.safe"] = CLASS_SAMPLES["json"]
CLASS_SAMPLES["socket.core"] = {"address": "'127.0.0.1'", "port": "'9'", "localAddress": "'127.0.0.1'", "localPort": "'0'",
                                "family": "'inet'", "receive": "{}",
                                # Writable at once (a connected datagram socket), so that select answers
                                # without its time-out.
                                "send": "(function() local u = require('socket.core').udp() "
                                        "u:setpeername('127.0.0.1', 9) return {u} end)()", "timeout": "0", "seconds": "0",
                                "finalizer": "function() end", "func": "function() end", "count": "1"}
CLASS_SAMPLES["socket.core.dns"] = {"name": "'localhost'", "address": "'127.0.0.1'"}
CLASS_SAMPLES["mime.core"] = {"text": "'hello'", "more": "'!'", "marker": "'\\r\\n'", "left": "76", "length": "76",
                              "context": "0", "state": "2"}

# Arguments that take any kind, or nothing, where the page names one (as their pages say): positions between "#",
# or "*" for all of them; by entry, or by class for all its entries.
LENIENT = {
    "ColWorld:enableCollisionGroupToGroup": "*", "ColSprite:setSweepLineBound": "*", "TextField.new": "*",
    "Stage:setOrientation": "*", "ParticleSysSprite:setEmitter": "*", "CompositeSprite:setPartScaleX": "*",
    "CompositeSprite:setPartScaleY": "*", "CompositeSprite:setPartKeyFrame": "*",
    "ColSprite:getCollisionResultArrayDistSorted": "#1#", "CompositeSprite:setPartScale": "#2#3#",
    "TTFont.new": "#3#", "Media:setPixel": "#3#", "ParticleSysSprite:addTextureFrame": "#2#3#",
    "vrkb.http.request": "#3#", "vrkb.md5.hash": "#3#", "vrkb.crc32.hash": "*", "vrkb.sfu.init": "*", "vrkb.log": "*",
    "json.safe.decode": "#1#", "lfs.attributes": "#2#", "lfs.symlinkattributes": "#2#", "lfs.lock_dir": "#2#",
    "TexturePack.new": "#1#2#", "socket.core.select": "#2#", "socket.core.protect": "#1#", "mime.core.b64": "#1#",
    "mime.core.unb64": "#1#", "mime.core.qp": "#1#", "mime.core.unqp": "#1#", "CompositeSprite:setPosition": "#3#", "CompositeSprite:getPosition": "#1#",
    "CompositeSprite:setScale": "#3#", "CompositeSprite:getScale": "#1#", "CompositeSprite:setScaleX": "#2#",
    "CompositeSprite:getScaleX": "#1#", "CompositeSprite:setScaleY": "#2#", "CompositeSprite:getScaleY": "#1#",
    # select without sockets to write waits for ever: not called without its last required argument.
    # Its message counts the sprite itself: "bad argument #2 to 'setBlendMode'", as it always has.
    "Sprite:setBlendMode": "#1#",
    # Their argument readers make a call of a wrong kind do nothing.
    "QSAccountPlugin": "*", "TuneLua": "*", "TapjoyLua": "*",
}

# Entries left out, with the reason.
SKIP = {
    "b2PolygonShape:set": "takes any number of points",
    "Shape:setFillStyle": "its arguments depend on the style",
    "Application:openUrl": "would start the desktop's opener",
    "Application:exit": "ends the run",
    "MovieClip.new": "its first argument is either the unit or the timeline",
    "iad.Banner.new": "fails with \"iAd framework is not available.\" whatever its arguments, as the page says",
    "b2ChainShape:createChain": "takes any number of points", "b2ChainShape:createLoop": "takes any number of points",
    "TapjoyLua:trackEvent": "takes 1 to 10 values of any kind",
    "QSAccountPlugin:sendEcommerceTransaction": "takes any values", "QSAccountPlugin:sendEcommerceItem": "takes any values",
    "Mesh:setVertices": "takes any number of vertices", "Mesh:setVertexArray": "takes any number of vertices",
    "Mesh:setIndices": "takes any number of indices", "Mesh:setIndexArray": "takes any number of indices",
    "Mesh:setColors": "takes any number of colours", "Mesh:setColorArray": "takes any number of colours",
    "Mesh:setTextureCoordinates": "takes any number of points",
    "Mesh:setTextureCoordinateArray": "takes any number of points",
}

# Samples by argument name (Lua expressions).
SAMPLES = {
    "x": "10", "y": "20", "x1": "0", "y1": "0", "x2": "30", "y2": "40", "dx": "1", "dy": "2",
    "width": "30", "height": "40", "degrees": "45", "radians": "0.5", "angle": "0.5", "s": "2", "sx": "2",
    "sy": "3", "alpha": "0.5", "flag": "true", "v": "1", "r": "1", "g": "0.5", "b": "0.25", "a": "1",
    "m11": "1", "m12": "0", "m21": "0", "m22": "1", "tx": "5", "ty": "6", "color": "0xff0000",
    "child": "Sprite.new()", "sprite": "Sprite.new()", "target": "stage", "matrix": "Matrix.new()",
    "index": "1", "group": "1", "groups": "{0, 1}", "seconds": "0.5", "text": "'hello'",
    "type": "'custom'", "listener": "function() end", "event": "Event.new('custom')",
    "halfWidth": "10", "halfHeight": "5", "centerX": "1", "centerY": "2", "radius": "10",
    "gravityX": "0", "gravityY": "9.8", "doSleep": "true", "density": "1", "d": "0.1",
    "ix": "1", "iy": "0", "fx": "1", "fy": "0", "t": "1", "i": "1", "delay": "100", "repeatCount": "2",
    "letterSpacing": "2", "region": "TextureRegion.new(Texture.new('ball.png'))",
    "texture": "Texture.new('ball.png')", "name": "'x'", "value": "1", "winding": "Shape.NON_ZERO",
    "ms": "500", "n": "3", "func": "function() end", "data": "{}", "root": "stage", "cx": "0", "cy": "0",
    "minX": "0", "minY": "0", "maxX": "320", "maxY": "480", "minx": "0", "miny": "0", "maxx": "100", "maxy": "100",
    "include": "nil", "exclude": "nil", "file": "'ball.png'", "filtering": "true", "options": "{}",
    "font": "nil", "pixels": "2", "mode": "Sprite.ADD", "debugDraw": "b2.DebugDraw.new()",
    "settings": "{}", "def": "{}",
    "velocityIterations": "8", "positionIterations": "3", "metres": "1", "range": "30",
    "dx1": "1", "dy1": "1", "dx2": "1", "dy2": "1",
}

# What each entry returns, as Lua type names: "a|b" where either may come, "x y; z" for either list of results, "any"
# one value that means nothing. An entry not named here returns nothing.
RESULTS = {
    "Sound.new": "table", "Sound:play": "table|nil", "Sound:getLength": "number",
    "SoundChannel:isPlaying": "boolean", "SoundChannel:isPaused": "boolean", "SoundChannel:getPosition": "number",
    "SoundChannel:getVolume": "number", "SoundChannel:getPitch": "number", "SoundChannel:isLooping": "boolean",
    "UrlLoader.new": "table",
    "AlertDialog.new": "table",
    "TextInputDialog.new": "table", "TextInputDialog:getText": "string", "TextInputDialog:getInputType": "string",
    "TextInputDialog:isSecureInput": "boolean",
    "Accelerometer.new": "table", "Accelerometer.isAvailable": "boolean",
    "Accelerometer:getAcceleration": "number number number",
    "Gyroscope.new": "table", "Gyroscope.isAvailable": "boolean", "Gyroscope:getRotationRate": "number number number",
    "Geolocation.new": "table", "Geolocation.isAvailable": "boolean", "Geolocation.isHeadingAvailable": "boolean",
    "Geolocation:getAccuracy": "number", "Geolocation:getThreshold": "number",
    "EventDispatcher.new": "table", "EventDispatcher:hasEventListener": "boolean",
    "Event.new": "table", "Event:getType": "string", "Event:getTarget": "table|nil",
    "Timer.new": "table", "Timer:isRunning": "boolean", "Timer:getCurrentCount": "number", "Timer:getDelay": "number",
    "Timer:getRepeatCount": "number", "Timer.delayedCall": "table",
    "ColWorld.new": "table", "ColWorld:getInRange": "table", "ColWorld:getNearestInRange": "table|nil",
    "ColWorld:getInRect": "table", "ColWorld:getInScreen": "table", "ColWorld:getNearestInScreen": "table|nil",
    "ColWorld:checkInRange": "boolean", "ColWorld:raycast": "boolean; boolean table|nil number number number number",
    "ColSprite.new": "table", "ColSprite:getWorld": "table|nil", "ColSprite:isCollisionEnabled": "boolean",
    "ColSprite:getCollisionGroup": "number", "ColSprite:getCollisionGroupMask": "number",
    "ColSprite:getCollisionResultArray": "table|nil", "ColSprite:getCollisionResultArrayDistSorted": "table|nil",
    "ColSprite:checkCustomProperty": "boolean",
    "ParticleSysSprite.new": "table", "ParticleSysSprite:setEmitter": "number",
    "ParticleSysSprite:getEmitter": "table|nil", "ParticleSysSprite:getKeyFrame": "table",
    "ParticleSysSprite:addTextureFrame": "number",
    "ParticleSysSprite:getTextureFrameCount": "number", "ParticleSysSprite:getKeyFrameCount": "number",
    "ParticleSysSprite:getParticleCount": "number",
    "CompositeSprite.new": "table", "CompositeSprite:getPartCount": "number", "CompositeSprite:getPartData": "table",
    "CompositeSprite:getPartPosition": "nil nil; number number", "CompositeSprite:setCurrentState": "boolean",
    "CompositeSprite:getCurrentState": "string|nil", "CompositeSprite:getPosition": "number number",
    "CompositeSprite:getScale": "number number", "CompositeSprite:getScaleX": "number",
    "CompositeSprite:getScaleY": "number",
    "SpineClip.new": "table", "SpineClip:createSpine": "nil nil; table table",
    "vrkb.http.request": "userdata", "vrkb.md5.hash": "userdata|nil", "vrkb.crc32.hash": "string",
    "vrkb.sfu.init": "function", "vrkb.random.new": "userdata", "vrkb.getAvailableBytes": "number",
    "vrkb.getBatteryPercents": "number", "vrkb.getBatteryState": "number", "vrkb.getPushBundle": "string|nil",
    "vrkb.addSkipBackupAttributeToItemAtPath": "boolean",
    "json.encode": "string", "json.safe.encode": "string", "json.decode": "table|string|number|boolean|userdata|nil",
    "json.safe.decode": "table|string|number|boolean|userdata|nil; nil string", "json.new": "table",
    "json.safe.new": "table", "json.encode_sparse_array": "boolean number number",
    "json.safe.encode_sparse_array": "boolean number number", "json.encode_max_depth": "number",
    "json.safe.encode_max_depth": "number", "json.decode_max_depth": "number", "json.safe.decode_max_depth": "number",
    "json.encode_number_precision": "number", "json.safe.encode_number_precision": "number",
    "json.encode_keep_buffer": "boolean", "json.safe.encode_keep_buffer": "boolean",
    "json.encode_invalid_numbers": "boolean", "json.safe.encode_invalid_numbers": "boolean",
    "json.decode_invalid_numbers": "boolean", "json.safe.decode_invalid_numbers": "boolean",
    "lsqlite3.open": "userdata", "lsqlite3.open_memory": "userdata", "lsqlite3.complete": "boolean",
    "lsqlite3.version": "string", "lsqlite3.backup_init": "userdata", "lsqlite3.lversion": "string",
    "lsqlite3.open_ptr": "userdata", "lsqlite3.temp_directory": "string|nil",
    "lfs.attributes": "string", "lfs.symlinkattributes": "string", "lfs.dir": "function userdata",
    "lfs.mkdir": "boolean; nil string number", "lfs.rmdir": "boolean; nil string number", "lfs.chdir": "boolean",
    "lfs.currentdir": "string", "lfs.touch": "boolean", "lfs.link": "boolean", "lfs.unlock": "nil string",
    "lfs.lock_dir": "userdata", "lfs.setmode": "boolean string",
    "Media.new": "table", "Media:getPath": "string", "Media:getWidth": "number", "Media:getHeight": "number",
    "Media:getPixel": "number number number number", "Media:getRotation": "number",
    "MediaManager:isCameraAvailable": "boolean",
    "GameKit:isAvailable": "boolean",
    "iad.isAvailable": "boolean",
    "box2d.getScale": "number", "box2d.createDistanceJointDef": "table", "box2d.createFrictionJointDef": "table",
    "box2d.createGearJointDef": "table", "box2d.createMouseJointDef": "table",
    "box2d.createPrismaticJointDef": "table", "box2d.createPulleyJointDef": "table",
    "box2d.createRevoluteJointDef": "table", "box2d.createRopeJointDef": "table", "box2d.createWeldJointDef": "table",
    "box2d.createWheelJointDef": "table",
    "b2World.new": "table", "b2World:createBody": "table", "b2World:createJoint": "table", "b2World:getGravity": "number number",
    "b2World:queryAABB": "table",
    "b2Body:createFixture": "table", "b2Body:getPosition": "number number", "b2Body:getAngle": "number",
    "b2Body:getTransform": "number number number", "b2Body:getLinearVelocity": "number number",
    "b2Body:getAngularVelocity": "number", "b2Body:getLinearDamping": "number", "b2Body:getAngularDamping": "number",
    "b2Body:getGravityScale": "number", "b2Body:getMass": "number", "b2Body:getInertia": "number",
    "b2Body:getLocalCenter": "number number", "b2Body:getWorldCenter": "number number",
    "b2Body:getWorldPoint": "number number", "b2Body:getWorldVector": "number number",
    "b2Body:getLocalPoint": "number number", "b2Body:getLocalVector": "number number", "b2Body:getType": "number",
    "b2Body:isAwake": "boolean", "b2Body:isSleepingAllowed": "boolean", "b2Body:isActive": "boolean",
    "b2Body:isBullet": "boolean", "b2Body:isFixedRotation": "boolean",
    "b2Fixture:getBody": "table", "b2Fixture:isSensor": "boolean", "b2Fixture:getFilterData": "table",
    "b2CircleShape.new": "table",
    "b2PolygonShape.new": "table",
    "b2EdgeShape.new": "table",
    "b2ChainShape.new": "table",
    "b2Contact:getFixtureA": "table", "b2Contact:getFixtureB": "table", "b2Contact:getChildIndexA": "number",
    "b2Contact:getChildIndexB": "number", "b2Contact:isTouching": "boolean", "b2Contact:isEnabled": "boolean",
    "b2Contact:getFriction": "number", "b2Contact:getRestitution": "number", "b2Contact:getManifold": "table",
    "b2Contact:getWorldManifold": "table",
    "b2Joint:getType": "number", "b2Joint:getBodyA": "table", "b2Joint:getBodyB": "table",
    "b2Joint:getAnchorA": "number number", "b2Joint:getAnchorB": "number number", "b2Joint:isActive": "boolean",
    "b2Joint:getReactionForce": "number number", "b2Joint:getReactionTorque": "number",
    "b2DistanceJoint:getLength": "number", "b2DistanceJoint:getFrequency": "number",
    "b2DistanceJoint:getDampingRatio": "number",
    "b2FrictionJoint:getMaxForce": "number", "b2FrictionJoint:getMaxTorque": "number",
    "b2GearJoint:getRatio": "number",
    "b2MouseJoint:getTarget": "number number", "b2MouseJoint:getMaxForce": "number",
    "b2MouseJoint:getFrequency": "number", "b2MouseJoint:getDampingRatio": "number",
    "b2PrismaticJoint:getJointTranslation": "number", "b2PrismaticJoint:getJointSpeed": "number",
    "b2PrismaticJoint:isLimitEnabled": "boolean", "b2PrismaticJoint:getLimits": "number number",
    "b2PrismaticJoint:isMotorEnabled": "boolean", "b2PrismaticJoint:getMotorSpeed": "number",
    "b2PrismaticJoint:getMotorForce": "number",
    "b2PulleyJoint:getGroundAnchorA": "number number", "b2PulleyJoint:getGroundAnchorB": "number number",
    "b2PulleyJoint:getLengthA": "number", "b2PulleyJoint:getLengthB": "number", "b2PulleyJoint:getRatio": "number",
    "b2RevoluteJoint:getJointAngle": "number", "b2RevoluteJoint:getJointSpeed": "number",
    "b2RevoluteJoint:isLimitEnabled": "boolean", "b2RevoluteJoint:getLimits": "number number",
    "b2RevoluteJoint:isMotorEnabled": "boolean", "b2RevoluteJoint:getMotorSpeed": "number",
    "b2RevoluteJoint:getMotorTorque": "number",
    "b2RopeJoint:getMaxLength": "number",
    "b2WeldJoint:getFrequency": "number", "b2WeldJoint:getDampingRatio": "number",
    "b2WheelJoint:getJointTranslation": "number", "b2WheelJoint:getJointSpeed": "number",
    "b2WheelJoint:isMotorEnabled": "boolean", "b2WheelJoint:getMotorSpeed": "number",
    "b2WheelJoint:getMaxMotorTorque": "number", "b2WheelJoint:getMotorTorque": "number",
    "b2WheelJoint:getSpringFrequencyHz": "number", "b2WheelJoint:getSpringDampingRatio": "number",
    "b2DebugDraw.new": "table", "b2DebugDraw:getFlags": "number",
    "Sprite.new": "table", "Sprite:contains": "boolean", "Sprite:getChildAt": "table",
    "Sprite:getChildIndex": "number", "Sprite:getNumChildren": "number", "Sprite:getParent": "table|nil",
    "Sprite:getX": "number", "Sprite:getY": "number", "Sprite:getPosition": "number number",
    "Sprite:getRotation": "number", "Sprite:getScaleX": "number", "Sprite:getScaleY": "number",
    "Sprite:getScale": "number number", "Sprite:getAnchorPoint2": "number number", "Sprite:getRefXY": "number number",
    "Sprite:getAlpha": "number", "Sprite:isVisible": "boolean",
    "Sprite:getColorTransform": "number number number number", "Sprite:getMatrix": "table",
    "Sprite:getWidth": "number", "Sprite:getHeight": "number", "Sprite:getBounds": "number number number number",
    "Sprite:localToGlobal": "number number", "Sprite:globalToLocal": "number number",
    "Sprite:hitTestPoint": "boolean", "Sprite:get": "number",
    "Stage:getBackgroundColor": "number number number", "Stage:getClearColorBuffer": "boolean",
    "Stage:getOrientation": "string",
    "Application:getContentWidth": "number", "Application:getContentHeight": "number",
    "Application:getLogicalWidth": "number", "Application:getLogicalHeight": "number",
    "Application:getDeviceWidth": "number", "Application:getDeviceHeight": "number",
    "Application:getLogicalScaleX": "number", "Application:getLogicalScaleY": "number",
    "Application:getLogicalTranslateX": "number", "Application:getLogicalTranslateY": "number",
    "Application:getScaleMode": "string", "Application:getOrientation": "string",
    "Application:getDeviceOrientation": "string", "Application:getBackgroundColor": "number",
    "Application:getFps": "number", "Application:getScreenDensity": "number|nil",
    "Application:getDeviceInfo": "string string string string string", "Application:getLocale": "string",
    "Application:getLanguage": "string", "Application:getApiVersion": "string",
    "Application:getTextureMemoryUsage": "number", "Application:canOpenUrl": "boolean",
    "Application:getAccelerometer": "number number number", "Application:isPlayerMode": "boolean",
    "TextureBase:getWidth": "number", "TextureBase:getHeight": "number",
    "Texture.new": "table",
    "TexturePack:getLocation": "number number number number number number number number",
    "TexturePack:getTextureRegion": "table|nil",
    "TextureRegion.new": "table",
    "TextureRegion:getRegion": "number number number number number number number number",
    "Bitmap.new": "table", "Bitmap:getAnchorPoint": "number number",
    "FontBase:getAdvanceX": "number", "FontBase:getBounds": "number number number number",
    "FontBase:getAscender": "number", "FontBase:getLineHeight": "number",
    "Font.new": "table",
    "TTFont.new": "table",
    "TextField.new": "table", "TextField:getText": "string", "TextField:getTextColor": "number",
    "TextField:getLetterSpacing": "number",
    "Shape.new": "table",
    "Mesh.new": "table", "Mesh:getVertex": "number number", "Mesh:getVertexArraySize": "number",
    "Mesh:getIndex": "number", "Mesh:getIndexArraySize": "number", "Mesh:getColor": "number number",
    "Mesh:getColorArraySize": "number", "Mesh:getTextureCoordinate": "number number",
    "Mesh:getTextureCoordinateArraySize": "number",
    "TileMap.new": "table", "TileMap:getTile": "nil nil nil; number number number",
    "Matrix.new": "table", "Matrix:getM11": "number", "Matrix:getM12": "number", "Matrix:getM21": "number",
    "Matrix:getM22": "number", "Matrix:getTx": "number", "Matrix:getTy": "number",
    "Matrix:getElements": "number number number number number number",
    "RenderTarget.new": "table",
    "Dib.new": "table", "Dib:getPixel": "number",
    "TuneLua:connect": "boolean",
    "TuneLua:getLibraryName": "string",
    "TuneLua:getVersion": "string",
    "TapjoyLua:connect": "boolean",
    "TapjoyLua:isConnected": "boolean",
    "TapjoyLua:getLibraryName": "string",
    "TapjoyLua:getVersion": "string",
    "TapjoyLua:getCurrencyMultiplier": "number",
    "lfs.lock": "nil string",
    "TexturePack.new": "table",
    "box2d.testOverlap": "boolean",
    "socket.core.tcp": "userdata; nil string", "socket.core.tcp4": "userdata; nil string",
    "socket.core.tcp6": "userdata; nil string", "socket.core.udp": "userdata; nil string",
    "socket.core.udp4": "userdata; nil string", "socket.core.udp6": "userdata; nil string",
    "socket.core.connect": "userdata; nil string", "socket.core.select": "table table; table table string",
    "socket.core.gettime": "number", "socket.core.dns.toip": "string table; nil string",
    "socket.core.dns.tohostname": "string table; nil string", "socket.core.dns.gethostname": "string",
    "socket.core.dns.getaddrinfo": "table; nil string", "socket.core.dns.getnameinfo": "table; nil string",
    "socket.core.newtry": "function", "socket.core.protect": "function", "mime.core.b64": "string|nil string|nil",
    "mime.core.unb64": "string|nil string|nil", "mime.core.qp": "string|nil string|nil",
    "mime.core.unqp": "string|nil string|nil", "mime.core.qpwrp": "string|nil number", "mime.core.wrp": "string|nil number",
    "mime.core.eol": "string|nil number", "mime.core.dot": "string|nil number",
}

# The kit's bridge: a call that raises an event answers its call id, the getters their text, the others one value
# that means nothing; arguments of another kind count as none (as the page says).
for _name in ("login", "getUserinfo", "getLoginType", "getFriends", "logout", "unregisterService", "showBanner",
              "showBoard", "putCoupon", "loginForKakao", "getSnsTokenList", "snsConnect", "snsDisconnect",
              "getSnsConnectionStatus", "getSnsUserInfo", "showPlateWithJson", "getCountryFromServer",
              "queryQssnByLoginType", "loginByQueriedQssn", "showDataBackup", "showDataRestore"):
    RESULTS["QSAccountPlugin:" + _name] = "userdata"
for _name in ("getCountry", "getLocale", "getUUID", "getSDKVersion"):
    RESULTS["QSAccountPlugin:" + _name] = "string"
RESULTS["QSAccountPlugin"] = "any"


ENTRY = re.compile(r"`([A-Za-z_][A-Za-z0-9_]*(?:\.[A-Za-z_][A-Za-z0-9_]*)*)([:.])([A-Za-z0-9_]+)\(([^`]*)\)`")


def signatures(source):
    for page in sorted(glob.glob(os.path.join(source, "docs", "lua-api", "*.md"))):
        for line in open(page, encoding="utf-8"):
            if not line.startswith("- `"):
                continue
            head = line.split("`: ", 1)[0] + "`"
            for cls, sep, name, args in ENTRY.findall(head):
                yield os.path.relpath(page, source), cls, sep, name, args


def parse_args(text):
    """(names, required count) of "a, b, [c], [d], ..."; None when the list is not plain names."""
    names, required, optional = [], 0, False
    for part in re.split(r",\s*", text.strip()) if text.strip() else []:
        part = part.strip()
        if part == "...":  # any further values: called without them
            break
        if part.startswith("["):
            optional = True
        part = part.strip("[] ")
        if not re.match(r"^[A-Za-z_][A-Za-z0-9_]*$", part):
            return None
        names.append(part)
        if not optional:
            required += 1
    return names, required


def table_of(cls):
    """The Lua expression of a class's or module's table: the class's global, or a module reached by require."""
    if cls in CLASS_TABLES:
        return CLASS_TABLES[cls]
    parts = cls.split(".")
    for n in range(len(parts), 0, -1):
        module = ".".join(parts[:n])
        if module in MODULES:
            return "require(%s)" % lua_string(module) + "".join("[%s]" % lua_string(p) for p in parts[n:])
    return cls


def lua_string(s):
    return '"' + s.replace("\\", "\\\\").replace('"', '\\"') + '"'


def main():
    player, source, work = (os.path.abspath(a) for a in sys.argv[1:4])
    cases, problems = [], []
    for page, cls, sep, name, args in signatures(source):
        entry = cls + sep + name
        if entry in SKIP:
            continue
        parsed = parse_args(args)
        samples = {**SAMPLES, **CLASS_SAMPLES.get(cls, {}), **CLASS_SAMPLES.get(entry, {})}
        if sep == ":" and cls not in CLASSES and cls not in WITHIN:
            problems.append("%s (%s): no instance of %s to call it on: add one to CLASSES or the entry to SKIP" %
                            (entry, page, cls))
            continue
        if parsed is None or any(n not in samples for n in parsed[0]):
            problems.append("%s (%s) has arguments without a sample: add samples or a reason to SKIP" % (entry, page))
            continue
        names, required = parsed
        make = CLASSES.get(cls, "nil")
        # Called as a script writes it, so that an argument error counts the arguments as the script sees them.
        invoke = ("function(self, ...) return self:%s(...) end" % name if sep == ":" else
                  "function(self, ...) return (%s).%s(...) end" % (table_of(cls), name))
        cases.append("{entry = %s, make = function() return %s end, within = %s, invoke = %s, "
                     "args = {%s}, n = %d, required = %d, results = %s, lenient = %s}" % (
                         lua_string(entry), make, WITHIN.get(cls, "nil"), invoke,
                         ", ".join("function(self) return %s end" % samples[n] for n in names), len(names), required,
                         lua_string(RESULTS.get(entry, RESULTS.get(cls, ""))),
                         lua_string(LENIENT.get(entry, LENIENT.get(cls, "")))))
    documented = {c + s + n for _, c, s, n, _ in signatures(source)} | {c for _, c, _, _, _ in signatures(source)}
    for entry in sorted(set(SKIP) | set(RESULTS) | set(LENIENT)):
        if entry not in documented:
            problems.append("%s is named in this script's tables but has no entry in the reference" % entry)
    code = HARNESS.replace("CASES", ",\n".join(cases))
    out, error, run = docexamples.play(player, source, work, code, {"prelude": PRELUDE, "frames": "2"})
    problems += [line for line in out if not line.startswith("exercised ")]
    summary = [line for line in out if line.startswith("exercised ")]
    print("\n".join(summary) or "no summary")
    if error:
        problems.append("the run ended in an error: " + error)
    for p in problems:
        print("FAIL " + p)
    return 1 if problems else 0


# Loaded before the cases: the modules whose classes and tables they call.
PRELUDE = " ".join('require "%s"' % m for m in sorted(MODULES))

HARNESS = r"""
-- The marketing bridges report their calls through the script's own log.
function log() end
-- A joint of one kind between two dynamic bodies of a new world (a gear
-- joint gears two revolute joints).
-- A texture pack's index of one region of ball.png, in the documents.
function docPackIndex()
    local file = io.open("|D|pack.txt", "w")
    file:write("ball, 0, 0, 8, 8, 0, 0, 0, 0\n")
    file:close()
    return "|D|pack.txt"
end
function docBody()
    local body = b2.World.new(0, 10):createBody{type = b2.DYNAMIC_BODY}
    body:createFixture{shape = b2.CircleShape.new(0, 0, 5), density = 1}
    return body
end
function docJoint(kind)
    local w = b2.World.new(0, 10)
    local ground = w:createBody{}
    local a = w:createBody{type = b2.DYNAMIC_BODY, position = {x = 0, y = 0}}
    local b = w:createBody{type = b2.DYNAMIC_BODY, position = {x = 50, y = 0}}
    for _, body in ipairs{a, b} do body:createFixture{shape = b2.CircleShape.new(0, 0, 5), density = 1} end
    local defs = {
        Distance = function() return b2.createDistanceJointDef(a, b, 0, 0, 50, 0) end,
        Friction = function() return b2.createFrictionJointDef(a, b, 25, 0) end,
        Mouse = function() return b2.createMouseJointDef(ground, b, 50, 0, 100) end,
        Prismatic = function() return b2.createPrismaticJointDef(a, b, 25, 0, 1, 0) end,
        Pulley = function() return b2.createPulleyJointDef(a, b, 0, -50, 50, -50, 0, 0, 50, 0, 1) end,
        Revolute = function() return b2.createRevoluteJointDef(a, b, 25, 0) end,
        Rope = function() return b2.createRopeJointDef(a, b, 0, 0, 50, 0, 60) end,
        Weld = function() return b2.createWeldJointDef(a, b, 25, 0) end,
        Wheel = function() return b2.createWheelJointDef(a, b, 50, 0, 0, 1) end,
        Gear = function()
            local j1 = w:createJoint(b2.createRevoluteJointDef(ground, a, 0, 0))
            local j2 = w:createJoint(b2.createRevoluteJointDef(ground, b, 50, 0))
            return b2.createGearJointDef(a, b, j1, j2, 2)
        end,
    }
    return w:createJoint(defs[kind]())
end
local cases = {
CASES
}
-- Calls f with the entry's object: one made for the call, or one alive only
-- inside a listener.
local function withSelf(case, f)
    if case.within then
        local done = false
        case.within(function(self) if not done then done = true f(self) end end)
        if not done then f(nil) end
    else
        f(case.make())
    end
end
local function call(case, count, replace)
    local results
    withSelf(case, function(self)
        local values = {}
        for k = 1, count do values[k] = case.args[k](self) end
        if replace then values[replace] = {} end
        local function keep(...) results = {n = select("#", ...), ...} end
        keep(pcall(case.invoke, self, unpack(values, 1, count)))
    end)
    return results
end
local function kinds(results)
    local got = {}
    for k = 2, results.n do got[#got + 1] = type(results[k]) end
    return table.concat(got, " ")
end
-- "nil|table number" allows nil or a table, then a number; "a; b c" either
-- list; "any" one value of any kind.
local function matches(got, wanted)
    local g = {}
    for t in got:gmatch("%S+") do g[#g + 1] = t end
    for want in (wanted .. ";"):gmatch("([^;]*);") do
        local w = {}
        for t in want:gmatch("%S+") do w[#w + 1] = t end
        local ok = #g == #w
        for k = 1, ok and #w or 0 do
            if w[k] ~= "any" and not ("|" .. w[k] .. "|"):find("|" .. g[k] .. "|", 1, true) then ok = false end
        end
        if ok then return true end
    end
    return false
end
local exercised = 0
for _, case in ipairs(cases) do
    local results = call(case, case.n)
    if not results[1] then
        print(case.entry .. " rejects its documented arguments: " .. tostring(results[2]))
    else
        exercised = exercised + 1
        local got = kinds(results)
        if not matches(got, case.results) then
            print(case.entry .. " returns (" .. got .. "), the page says (" .. case.results .. ")")
        end
    end
    if case.required < case.n then
        local r = call(case, case.required)
        if not r[1] then
            print(case.entry .. " needs an argument the page marks optional: " .. tostring(r[2]))
        end
    end
    if case.required > 0 and case.lenient ~= "*" and not case.lenient:find("#" .. case.required .. "#", 1, true) then
        if call(case, case.required - 1)[1] then
            print(case.entry .. " runs without its last required argument: mark it optional")
        end
    end
    for k = 1, case.n do
        local probe
        withSelf(case, function(self) probe = case.args[k](self) end)
        local kind = type(probe)
        if (kind == "number" or kind == "string") and case.lenient ~= "*"
                and not case.lenient:find("#" .. k .. "#", 1, true) then
            local r = call(case, case.n, k)
            -- "number or string expected" names the kind too.
            local want = "bad argument #" .. k .. " to '[^']*' %([^)]*" .. kind .. " expected, got table%)"
            if r[1] then
                print(case.entry .. " takes a table as argument " .. k .. " where the page says " .. kind)
            elseif not tostring(r[2]):match(want) then
                print(case.entry .. " refuses a table as argument " .. k .. " with: " .. tostring(r[2]))
            end
        end
    end
end
print("exercised " .. exercised .. " of " .. #cases .. " entries")
"""

if __name__ == "__main__":
    sys.exit(main())
