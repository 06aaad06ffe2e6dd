' The on-screen gamepad: hold its A button (mouse or touch) to move the dot
' right; START ends the program. A controller's buttons do the same once
' PHYSICAL is on. A stands for the right arrow key, so that key moves the dot
' too, while the keyboard's A key does nothing.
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
