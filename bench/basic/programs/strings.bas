' 40,000 appends to one string, in slices of 20,000.
S$ = ""
FOR J = 1 TO 2
  FOR I = 1 TO 20000
    S$ = S$ + "x"
  NEXT I
  DELAY 0
NEXT J
PRINT LEN(S$)
