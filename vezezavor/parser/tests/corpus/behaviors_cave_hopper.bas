' Cave Hopper: a small platformer whose hero, bats and coins move by behaviours.
SCREEN 640, 480, "Cave Hopper"
LOADIMG "hero", "assets/hero.png" AS SPRITESHEET(32, 32)
LOADIMG "bat", "assets/bat.png" AS SPRITESHEET(16, 16)
LOADIMG "coin", "assets/coin.png"
LOADWAV "step", "assets/step.wav"
LOADMP3 "theme", "assets/theme.mp3"

CONST GRAVITY = 0.4
DIM lives AS INTEGER
DIM coins AS INTEGER
DIM hard_mode AS BOOLEAN
lives = 3
hero = 1

BEHAVIOR "idle"
    ANIMATE "hero", 0 TO 3 FRAMERATE 8
END BEHAVIOR

BEHAVIOR "run" INCLUDES("idle")
    ' frames 4 to 9 are the run cycle; frame 6 puts a foot down
    ANIMATE "hero", 4 TO 9 EVENTSON(6) FRAMERATE @fps = 12
    BVELOCITY @speed = 3, 0
END BEHAVIOR

BEHAVIOR "jump": BVELOCITY 0, -8 VARIANCE(-0.5, 0.5): BACCELERATION 0, GRAVITY: END BEHAVIOR

' One statement, three bat behaviours.
BEHAVIOR "bat_fly":
    ANIMATE "bat", 0, 1, 2, 1 FRAMERATE 10 VARIANCEINT(-2, 2, NONZERO)
    BOSCILLATE AMPLITUDE 0, 12 SPEED 0.1 PERSISTENT
"bat_dive": ' straight down at the hero
    BMOVE 0, ABSOLUTEY 400
    BSHAKE AMPLITUDE 2

"bat_circle":
    BORBIT SPRITE hero DISTANCE 60 SPEED 2 COUNTERCLOCKWISE DECAY 0.01
ENDBEHAVIOR

behavior "coin_spin"
    bscale 1, 1 to -1, 1 duration 30 loop
    balpha 1 to 0.6 duration 45 loop
    brotate 0 to 360 duration 120 origin(8, 8) loop
end behavior

BEHAVIOR "lift"
    PATH (100, 300), (300, 300), (300, 200) SPEED @speed = 1.5 PINGPONG
END BEHAVIOR

BEHAVIOR "hurt"
    BBLINK 4
    BFLIPX ON
    BIMAGE "hero", 10
    BSHADER "flash" @amount = 1 TO 0 DURATION 20
END BEHAVIOR

BEHAVIOR "pet"
    BFOLLOW hero DISTANCE 24 SPEED 2.5
    BFLIPY OFF : BORIGIN 8, 8
    BROTATE 15 DURATION 10
END BEHAVIOR

BEHAVIOR "ghost"
    PATH ABSOLUTE (0, 40), (640, 40) SPEED 1 LOOP
    BORBIT (320, 240) DISTANCE 100 CLOCKWISE
    BMOVE ABSOLUTEX 320, 10
END BEHAVIOR

IF hard_mode THEN
    BEHAVIOR "bat_fast" INCLUDES("bat_fly")
        BVELOCITY 2 VARIANCE(0, 1), 0
    END BEHAVIOR
END IF

SUB spawn_coin(x, y)
    ' the wobble is defined when the first coin appears
    BEHAVIOR "coin_wobble"
        BOSCILLATE AMPLITUDE 0, 3 SPEED 0.2 DECAY 0.05
    END BEHAVIOR
    coins = coins + 1
    SET SPRITE 100 + coins, "coin", x, y
    SET SPRITE 100 + coins BEHAVIOR "coin_wobble"
END SUB

SUB foot_down(id, frame)
    PLAYWAV "step"
END SUB

SET SPRITE hero, "hero", 320, 400
SET SPRITE hero BEHAVIOR "idle"
FOR i = 1 TO 5
    SET SPRITE 10 + i, "bat", i * 100, 80
    SET SPRITE 10 + i BEHAVIOR "bat_fly", @fps = 8 + i
NEXT i
CALL spawn_coin(200, 300)
CALL EVENT foot_down() AS "HERO_FRAME"
PLAYMP3 "theme" LOOP EVENTSON(0.5, 12.25, 30)

DO
    k$ = INKEY$
    IF k$ = " " THEN SET SPRITE hero BEHAVIOR "jump"
    IF k$ = "d" THEN
        SET SPRITE hero BEHAVIOR "run", @speed = 4
    ELSEIF k$ = "a" THEN
        SET SPRITE hero BEHAVIOR "run", @speed = -4, @fps = 14
    END IF
    FOR COLLISIONS a, b
        IF a = hero THEN
            lives = lives - 1
            SET SPRITE hero BEHAVIOR "hurt"
        END IF
    NEXT COLLISION
    IF lives <= 0 THEN EXIT DO
    YIELD
LOOP
PRINT "Game over"
