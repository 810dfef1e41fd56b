# What velmoran_fixed_seed_digest prints on every target, for both builds
# of FormatDouble.
set(VELMORAN_FIXED_SEED_DIGEST "FormatDouble 6ff42daeaced4d26 ParseDouble 36164443d33fb251")
