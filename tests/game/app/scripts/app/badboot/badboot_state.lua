-- _BOOT names a function that does not exist.
_BOOT = "nowhere"
