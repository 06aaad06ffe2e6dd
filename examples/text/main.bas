' Text in a window: PRINT writes at the text cursor, line by line; any key
' ends the program.
SCREEN 320, 200, "Text"
PRINT "Hello from Vodad BASIC!"
total = 0
FOR i = 1 TO 10
    total = total + i
NEXT i
PRINT "1 + 2 + ... + 10 ="; total
PRINT
PRINT "Press any key"
PAUSE
