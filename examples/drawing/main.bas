' Shapes in the 320 by 200 mode; any key ends the program.
SCREEN 13
LINE (10, 10)-(60, 40), 4, BF
LINE (80, 10)-(130, 40), 1, B
CIRCLE (200, 100), 30, 14, 2
PSET (300, 190), 15
PALETTE 5, 255, 128, 0
LINE (0, 199)-(319, 199), 5
PAUSE
