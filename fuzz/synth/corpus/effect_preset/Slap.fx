Debut
  Nom "Slap"
  Commentaire "One short echo"
  ActiviteReverb 2
  DebutReverbDelai
    Temps 120
    Puissance 40
    PingPong 0
  FinReverbDelai
Fin
