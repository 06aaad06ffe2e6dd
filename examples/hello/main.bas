' Hello: the smallest game there is. It only prints, so it also runs
' where there is no display at all.
PRINT "Hello from Vodad BASIC!"
total = 0
FOR i = 1 TO 10
    total = total + i
NEXT i
PRINT "1 + 2 + ... + 10 ="; total
PRINT "Today is"; DATE$
