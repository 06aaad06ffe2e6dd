' A hero that the arrow keys walk through a walled meadow, bats that patrol,
' hover and flap by themselves, and a burst of sparks for every bat the hero
' catches. Each catch adds a white mark at the top left; Q ends the game.
SCREEN 320, 200, "Sprites"
LOADIMG "tiles.png", "tiles" AS SPRITESHEET(16, 16)
LOADIMG "hero.png", "hero"
LOADIMG "bat.png", "bat" AS SPRITESHEET(16, 16)
LOADIMG "spark.png", "spark"
CREATE MAP ("level.json") AS LAYER 1
CREATE LAYER 2, 320, 200

BEHAVIOR "flap"
    ANIMATE "bat", 0 TO 1 FRAMERATE 8
END BEHAVIOR
BEHAVIOR "go_right" INCLUDES("flap")
    BVELOCITY 1, 0
END BEHAVIOR
BEHAVIOR "go_left" INCLUDES("flap")
    BVELOCITY -1, 0
END BEHAVIOR
BEHAVIOR "hover" INCLUDES("flap")
    BOSCILLATE AMPLITUDE 0, 12 SPEED 0.05 PERSISTENT
END BEHAVIOR
BEHAVIOR "fly_off"
    BVELOCITY 0 VARIANCE(2, 2), -1 VARIANCE(2, 1)
    BALPHA 1 TO 0 DURATION 30
END BEHAVIOR

PATTERN "patrol" LOOP
    "go_right" DURATION 90
    "go_left" DURATION 90
END PATTERN
PATTERN "burst"
    "fly_off" DURATION 30
    DISABLE
END PATTERN

CONST HERO = 1
SET SPRITE HERO, 40, 96, "hero" LAYER 2 TAG "hero"
SHOW SPRITE HERO

' Bats 10 to 13: one asleep in the hero's way, two on patrol, one hovering.
SET SPRITE 10, 120, 96, "bat" LAYER 2 TAG "bat" BEHAVIOR "flap"
SET SPRITE 11, 48, 40, "bat" LAYER 2 TAG "bat" PATTERN "patrol"
SET SPRITE 12, 180, 150, "bat" LAYER 2 TAG "bat" PATTERN "patrol"
SET SPRITE 13, 250, 60, "bat" LAYER 2 TAG "bat" BEHAVIOR "hover"
FOR b = 10 TO 13
    SHOW SPRITE b
NEXT b

SET LAYER 2
X = 40
Y = 96
SCORE = 0
DO
    IF KEYDOWN("Right") THEN X = X + 2
    IF KEYDOWN("Left") THEN X = X - 2
    IF KEYDOWN("Down") THEN Y = Y + 2
    IF KEYDOWN("Up") THEN Y = Y - 2
    X = MAX(16, MIN(288, X))
    Y = MAX(16, MIN(168, Y))
    MOVE SPRITE HERO, X, Y
    HIT = SPRITECOLLISIONID(HERO, "bat")
    IF HIT >= 0 THEN
        BX = SPRITEX(HIT, 0.5)
        BY = SPRITEY(HIT, 0.5)
        DISABLE SPRITE HIT
        FOR s = 1 TO 8
            EMITPARTICLE (BX, BY), "spark", "spark", "burst", 40 LAYER 2
        NEXT s
        LINE (4 + SCORE * 10, 4)-(11 + SCORE * 10, 11), 15, BF
        SCORE = SCORE + 1
    END IF
    DELAY 16
LOOP UNTIL KEYDOWN("q")
