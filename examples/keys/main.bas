' A dot that the arrow keys move, leaving a trail; Q ends the program.
SCREEN 320, 200, "Keys"
X = 160
Y = 100
DO
    IF KEYDOWN("Right") THEN X = X + 2
    IF KEYDOWN("Left") THEN X = X - 2
    IF KEYDOWN("Down") THEN Y = Y + 2
    IF KEYDOWN("Up") THEN Y = Y - 2
    PSET (X, Y), 14
    DELAY 16
LOOP UNTIL KEYDOWN("q")
