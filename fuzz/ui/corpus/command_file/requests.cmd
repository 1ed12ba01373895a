open /tmp/a.mus
print /tmp/b.mus
  open   /tmp/c d.mid
frob /x
open
