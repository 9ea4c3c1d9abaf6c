"""Help pages of the signal utilities."""
PAGES = []
