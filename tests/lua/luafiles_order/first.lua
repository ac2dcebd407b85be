print("first", 1)
