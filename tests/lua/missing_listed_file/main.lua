print("main ran")
