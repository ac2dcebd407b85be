print("later ran")
