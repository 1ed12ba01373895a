Debut
  Nom "Left"
  Commentaire "Placed left and a little back"
  ActivitePanning 2
  DebutPanningFixe
    Stereo -60
    Fading -50
  FinPanningFixe
Fin
