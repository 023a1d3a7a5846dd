// This area of the page is filled in by its own handlers.
