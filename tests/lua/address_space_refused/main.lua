-- Never runs: the address-space limit is refused at the start.
print("never")
