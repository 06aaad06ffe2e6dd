' Star Patrol: waves of drones fly patterns made of behaviour steps.
SCREEN 800, 600, "Star Patrol"
LOADIMG "ship", "ship.png"
LOADIMG "drone", "drone.png" AS SPRITESHEET(24, 24)

DIM hp(20) AS INTEGER
DIM phase AS INTEGER
phase = 1

BEHAVIOR "enter"
    BMOVE 0, 4
END BEHAVIOR
BEHAVIOR "strafe_left": BVELOCITY -2, 0: END BEHAVIOR
BEHAVIOR "strafe_right": BVELOCITY 2, 0: END BEHAVIOR
BEHAVIOR "dive"
    BVELOCITY 0, 5
    BACCELERATION 0, 0.1
END BEHAVIOR

PATTERN "zigzag" LOOP
    STEP "strafe_left" DURATION 40
    STEP "strafe_right" DURATION 40
END PATTERN

PATTERN "wave" INCLUDES("zigzag")
    ' fly in, weave until low on the screen, then leave
    "enter" DURATION 30
    SOLID
    "strafe_left" WHEN SPRITEY(THISSPRITE) < 200
    RETAG "diver" WHEN hp(THISSPRITE) < 2

    "dive"
    FADE SPEED 0.05
    HIDE : DISABLE ' gone for good
ENDPATTERN

pattern "boss" includes("wave", "zigzag") loop
    show
    ghost when phase = 2
    bevent "BOSS_ROAR"
    gotopattern "wave" when phase = 3
    step "dive" duration 90
    fade
end pattern

PATTERN "idle"
END PATTERN

SUB boss_roar(id)
    PRINT "The boss roars!"
    phase = phase + 1
END SUB

FOR i = 1 TO 8
    SET SPRITE i, "drone", i * 80, -20
    hp(i) = 3
    SET SPRITE i PATTERN "wave"
NEXT i
SET SPRITE 20, "ship", 400, 550 SOLID
SET SPRITE 20 PATTERN "idle"
SET SPRITE 19, "drone", 400, -40
SET SPRITE 19 PATTERN "boss"
CALL EVENT boss_roar() AS "BOSS_ROAR"

WHILE phase < 4
    FOR SPRITES s, "diver"
        hp(s) = hp(s) - 1
        IF hp(s) <= 0 THEN SET SPRITE s PATTERN NONE
    NEXT SPRITE
    YIELD
WEND
