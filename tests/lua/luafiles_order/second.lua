print("second")
print()
