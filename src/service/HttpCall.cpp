// placeholder: written by the layer owner
