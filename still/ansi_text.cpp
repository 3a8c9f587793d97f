// ANSI text writer.
