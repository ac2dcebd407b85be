-- Placeholder project: the bundled example replaces it.
application:setBackgroundColor(0x336699)
print("Velmora: example project placeholder")
