' Recursive calls: FIB(21) a thousand times.
FUNCTION FIB(N)
  IF N < 2 THEN
    RETURN N
  END IF
  RETURN FIB(N - 1) + FIB(N - 2)
END FUNCTION
T = 0
FOR K = 1 TO 1000
  T = T + FIB(21)
  DELAY 0
NEXT K
PRINT T
