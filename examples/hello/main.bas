' Hello: the smallest game there is. It only prints, so it also runs
' where there is no display at all: its text then goes to the terminal.
PRINT "Hello from Vodad BASIC!"
total = 0
FOR i = 1 TO 10
    total = total + i
NEXT i
PRINT "1 + 2 + ... + 10 ="; total
PRINT "Today is"; DATE$
' In a window (SCREENWIDTH is 0 without one) the text stays until a key
' is pressed.
IF SCREENWIDTH > 0 THEN
    PRINT
    PRINT "Press any key"
    PAUSE
END IF
