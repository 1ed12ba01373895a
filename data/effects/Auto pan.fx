Debut
  Nom "Auto pan"
  Commentaire "Circles the listener every 2 seconds"
  ActivitePanning 3
  DebutPanningLFO
    Stereo 0
    StereoMin -80
    StereoMax 80
    FadingMin -100
    FadingMax 0
    Periode 667
    Sens 0
  FinPanningLFO
Fin
