' The on-screen gamepad: hold A to move the dot right; START ends the
' program. A controller's buttons do the same once PHYSICAL is on.
SCREEN 320, 200, "Gamepad"
GAMEPAD ON
GAMEPAD PHYSICAL ON
GAMEPAD MAP "A", "Right"
GAMEPAD MAP "START", "q"
X = 160
DO
    IF KEYDOWN("Right") THEN X = X + 2
    PSET (X, 100), 14
    DELAY 16
LOOP UNTIL KEYDOWN("q")
