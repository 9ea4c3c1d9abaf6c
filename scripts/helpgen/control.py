"""Help pages of the control objects."""
PAGES = []
