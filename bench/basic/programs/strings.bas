' 20,000 appends to one string.
S$ = ""
FOR I = 1 TO 20000
  S$ = S$ + "x"
NEXT I
PRINT LEN(S$)
