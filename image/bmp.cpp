// BMP reading and writing.
