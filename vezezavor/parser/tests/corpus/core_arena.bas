' Arena: multiplayer settings, sound, the on-screen gamepad and the shop.
QUASONET ' two players and a host
    PLAYER SPRITES 1 TO 8 COUNT 2
    HOST SPRITES 9 TO 12
    PARTICLES
    TICK RATE 30
    PLAYER DATA
        SCORE AS INTEGER
        NAME$ AS STRING
    END PLAYER DATA
    HOST DATA
        ROUND AS INTEGER
    END HOST DATA
END QUASONET

SUB OnJoin(id)
    PRINT "Player joined:"; id
    SYNC
END SUB

SUB OnHit(a, b)
    PLAYWAV "hit", 0, 0.8 AT (0.5, 0)
    COOLDOWN 30
        BEEP
    END COOLDOWN
END SUB

CALL HOST OnJoin() AS "join"
CALL EVENT OnHit(1, 2) AS "hit"

LOADWAV "sfx/hit.wav", "hit"
LOADMP3 "music/arena.mp3", "theme"
PLAYMP3 "theme" LOOP VOLUME(0.6) EVENTSON(12.5, 30)
PLAY BACKGROUND "T120 O4 L8 CDEFGAB"
SOUND 440, 9.1

GAMEPAD ON
GAMEPAD MAP "A", "SPACE"
GAMEPAD ALPHA 0.5
GAMEPAD DPAD JOYSTICK
GAMEPAD PHYSICAL ON

PURCHASE LOGIN
FOR PURCHASE
    PRINT "Thank you!"
NEXT PURCHASE

rounds = 0
DO WHILE rounds < 3
    FOR COLLISIONS a, b, tag$
        EVENT "hit"
    NEXT COLLISION
    FOR SPRITES s, "enemy"
        IF s > 4 THEN PLAYWAV "hit" ELSE STOPWAV "hit"
    NEXT SPRITE
    FOR MAPDATA LAYER 1 (0, 0)-(19, 14) AS cx, cy, meta$, tile
        IF meta$ = "exit" THEN EXIT FOR
    NEXT MAPDATA
    rounds = rounds + 1
    DELAY 16
    YIELD
LOOP

FADEMUSIC OUT "theme" DURATION 2
STOPMP3 "theme"
STOP PLAY
STOP HOST "join"
PURCHASE LOGOUT
END
